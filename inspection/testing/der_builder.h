#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "inspection/der/der.h"

// Builds DER bytes for tests and fuzz seeds. Every function returns a whole
// encoding, so well-formed pieces nest and malformed ones are written by
// hand with tlv() or hex().
namespace dertest {

using Bytes = std::vector<uint8_t>;

// Bytes from hex digits; spaces are ignored ("30 03 02 01 05").
Bytes hex(std::string_view digits);
Bytes text(std::string_view chars);
Bytes cat(std::initializer_list<Bytes> parts);

// tag, shortest-form length, contents.
Bytes tlv(der::Tag tag, const Bytes& contents);
Bytes seq(std::initializer_list<Bytes> elements = {});
Bytes set(std::initializer_list<Bytes> elements = {});
// [n] EXPLICIT around whole elements.
Bytes explicitTag(uint8_t number, std::initializer_list<Bytes> elements = {});
// [n] IMPLICIT over primitive contents.
Bytes implicitTag(uint8_t number, const Bytes& contents);

Bytes boolean(bool value);
Bytes integer(int64_t value);
Bytes null();
// The contents of an OBJECT IDENTIFIER written as "1.2.840.113549".
Bytes oidContents(std::string_view dotted);
Bytes oid(std::string_view dotted);
Bytes bitString(const Bytes& bits, uint8_t unusedBits = 0);
Bytes octetString(const Bytes& contents);
Bytes utf8(std::string_view chars);
Bytes printable(std::string_view chars);
Bytes ia5(std::string_view chars);

der::Input input(const Bytes& bytes);

}  // namespace dertest
