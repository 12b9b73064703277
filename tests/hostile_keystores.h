#pragma once

// PKCS#12 files built to cost a reader as much as they can, for the tests
// that check each reads 0 within the run's bounds.

#include <cstddef>
#include <string>

// A DER PFX of `bags` key bags in one plain safe, without a MAC.
std::string manyBagsPfx(size_t bags);

// `depth` SEQUENCEs of indefinite length, one inside the other, each closed.
std::string nestedIndefiniteBer(size_t depth);

// A BER PFX whose authSafe is a constructed OCTET STRING of `bytes` in
// chunks, which a reader must join before it can read what it holds.
std::string chunkedAuthSafePfx(size_t bytes);
