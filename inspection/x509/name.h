#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "inspection/der/der.h"
#include "inspection/der/der_values.h"
#include "inspection/x509/refusal.h"

namespace x509 {

// Whether `rdnSequence`, the contents of a Name SEQUENCE, is a well-formed
// RDNSequence whose attribute values are all strings of an accepted type,
// valid for that type. An empty Name is accepted: certificates that carry
// their identity only in the subject alternative name have one.
[[nodiscard]] bool isValidName(der::Input rdnSequence, Refusal& refusal);
[[nodiscard]] bool isValidName(der::Input rdnSequence);

// The same layout with attribute values of any type, for names that stand
// inside extensions.
[[nodiscard]] bool isWellFormedName(der::Input rdnSequence);
// Whether `rdn`, the contents of a RelativeDistinguishedName SET, holds one or
// more attributes, their values of any type.
[[nodiscard]] bool isWellFormedRdn(der::Input rdn);

// Whether `text` is well-formed UTF-8 (shortest forms, no surrogates, at most
// U+10FFFF).
[[nodiscard]] bool isValidUtf8(der::Input text);

// The length of the well-formed UTF-8 sequence of a character above U+007F
// that starts at text[at], or 0 when none does.
[[nodiscard]] inline size_t utf8SequenceLength(der::Input text, size_t at) {
  const uint8_t lead = text[at];
  size_t extra = 0;
  uint32_t codePoint = 0;
  uint32_t smallest = 0;
  if ((lead & 0xe0) == 0xc0) {
    extra = 1;
    codePoint = lead & 0x1fu;
    smallest = 0x80;
  } else if ((lead & 0xf0) == 0xe0) {
    extra = 2;
    codePoint = lead & 0x0fu;
    smallest = 0x800;
  } else if ((lead & 0xf8) == 0xf0) {
    extra = 3;
    codePoint = lead & 0x07u;
    smallest = 0x10000;
  } else {
    return 0;
  }
  if (text.size() - at - 1 < extra) return 0;
  for (size_t k = 1; k <= extra; ++k) {
    const uint8_t next = text[at + k];
    if ((next & 0xc0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (next & 0x3fu);
  }
  if (codePoint < smallest || codePoint > 0x10ffff) return 0;
  if (codePoint >= 0xd800 && codePoint <= 0xdfff) return 0;
  return extra + 1;
}

// One attribute of a Name, as walkName meets it.
struct NameAttribute {
  der::Input type;      // its OBJECT IDENTIFIER's contents, well formed
  der::Tag tag = 0;     // its value's tag
  der::Input value;     // its value's contents
  der::Input element;   // its value whole: tag, length and contents
  bool startsRdn = false;  // the first of its RelativeDistinguishedName
};

// Walks `rdn`, the contents of a RelativeDistinguishedName SET, calling
// `visit(attribute)` for each of its attributes in the order of the DER; a
// visit that returns false stops the walk. False when the layout is
// malformed, `refusal` then telling where, or when a visit refused.
template <class Visit>
[[nodiscard]] bool walkRdn(der::Input rdn, Refusal& refusal, Visit&& visit) {
  // RelativeDistinguishedName ::= SET SIZE (1..MAX) OF AttributeTypeAndValue
  der::Parser attributes(rdn);
  if (!attributes.hasMore()) return refusal.layout(attributes, der::kSequence);
  NameAttribute attribute;
  attribute.startsRdn = true;
  while (attributes.hasMore()) {
    // AttributeTypeAndValue ::= SEQUENCE { type OBJECT IDENTIFIER, value ANY }
    der::Input contents;
    if (!attributes.read(der::kSequence, contents)) return refusal.layout(attributes, der::kSequence);
    der::Parser parser(contents);
    if (!parser.read(der::kOid, attribute.type) || !der::isValidOid(attribute.type)) {
      return refusal.layout(der::Parser(contents), der::kOid);
    }
    const der::Parser atValue = parser;
    if (!parser.readTagAndValue(attribute.tag, attribute.value)) return refusal.layout(parser, 0);
    attribute.element = der::Input(atValue.position(), static_cast<size_t>(parser.position() - atValue.position()));
    if (!visit(attribute)) return false;
    if (parser.hasMore()) return refusal.layout(parser, 0);
    attribute.startsRdn = false;
  }
  return true;
}

// Nearly every RDN of a certificate's names is one attribute of X.520
// (2.5.4.n) whose value has a short length, in eleven octets of header:
//   31 L 30 L-2 06 03 55 04 n T L-9, then the value's L-9 octets.
// Read from `rest` in a few loads, with every check the reads of walkRdn
// make; any other RDN is left to them.
[[nodiscard]] inline bool readX520Rdn(der::Input& rest, NameAttribute& attribute) {
  constexpr size_t kHeader = 11;
  if (rest.size() < kHeader) return false;
  const uint8_t* at = rest.data();
  uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  // Octets 0, 2 and 4 to 7: the SET, SEQUENCE and OID tags, the OID's length and its arcs 2.5.4.
  constexpr uint64_t kFixed = 0x0455'0306'0030'0031u;
  constexpr uint64_t kFixedMask = 0xffff'ffff'00ff'00ffu;
  if ((word & kFixedMask) != kFixed) return false;
  const size_t length = at[1];
  const der::Tag tag = at[9];
  // The lengths are short and the SEQUENCE and the value fill the SET
  // exactly, the arc ends the OID, the tag is of one octet: tested together,
  // each test leaving a bit set when it fails.
  const size_t broken = ((length | at[8]) & 0x80) | ((size_t{at[3]} + 2) ^ length) | ((size_t{at[10]} + 9) ^ length) |
                        (((tag & 0x1fu) + 1) & 0x20);
  if (broken != 0 || length + 2 > rest.size()) return false;
  attribute.type = der::Input(at + 6, 3);
  attribute.tag = tag;
  attribute.value = der::Input(at + kHeader, length - 9);
  attribute.element = der::Input(at + 9, length - 7);
  attribute.startsRdn = true;
  rest = rest.skipFirst(length + 2);
  return true;
}

// The same over every RDN of `rdnSequence`, the contents of a Name SEQUENCE:
// the one reader of a Name's layout, for the check of a certificate's names
// and for their text.
template <class Visit>
[[nodiscard]] bool walkName(der::Input rdnSequence, Refusal& refusal, Visit&& visit) {
  // RDNSequence ::= SEQUENCE OF RelativeDistinguishedName
  der::Input rest = rdnSequence;
  NameAttribute attribute;
  while (!rest.empty()) {
    if (readX520Rdn(rest, attribute)) {
      if (!visit(attribute)) return false;
      continue;
    }
    der::Parser rdns(rest);
    der::Input rdn;
    if (!rdns.read(der::kSet, rdn)) return refusal.layout(rdns, der::kSet);
    if (!walkRdn(rdn, refusal, visit)) return false;
    rest = rdns.remaining();
  }
  return true;
}

}  // namespace x509
