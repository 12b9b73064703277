#pragma once

// The text conversions a PKCS#12 file needs: passphrases into the
// BMPString its legacy key derivation hashes, friendlyNames out of
// BMPString, and object identifiers and counts as a refusal shows them.

#include <cstdint>
#include <span>
#include <string>

#include "inspection/der/der.h"
#include "inspection/pkcs12/crypto.h"

namespace pkcs12 {

// `passphrase` as RFC 7292 B.1 wants it for the legacy derivation: a
// BMPString (UTF-16BE) with two zero bytes after it. The passphrase is read
// as UTF-8; bytes that are not UTF-8 each become one character, as OpenSSL
// falls back to. Characters beyond the BMP take a surrogate pair, as Java
// writes them.
SecretBytes bmpPassword(std::span<const uint8_t> passphrase);

// A BMPString's contents (UTF-16BE, surrogate pairs allowed) as UTF-8; a
// unit that is not a character, or an odd last byte, becomes U+FFFD.
std::string utf8FromBmp(der::Input bmp);

// The dotted form of an OBJECT IDENTIFIER's contents, e.g. "1.2.840.113549";
// "a malformed object identifier" when it is not one.
std::string dottedOid(der::Input contents);

// `value` in digits grouped by commas: 10,000,000.
std::string groupedNumber(uint64_t value);

}  // namespace pkcs12
