#pragma once

#include <cstddef>
#include <cstdint>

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

// The same over every RDN of `rdnSequence`, the contents of a Name SEQUENCE:
// the one reader of a Name's layout, for the check of a certificate's names
// and for their text.
template <class Visit>
[[nodiscard]] bool walkName(der::Input rdnSequence, Refusal& refusal, Visit&& visit) {
  // RDNSequence ::= SEQUENCE OF RelativeDistinguishedName
  der::Parser rdns(rdnSequence);
  while (rdns.hasMore()) {
    der::Input rdn;
    if (!rdns.read(der::kSet, rdn)) return refusal.layout(rdns, der::kSet);
    if (!walkRdn(rdn, refusal, visit)) return false;
  }
  return true;
}

}  // namespace x509
