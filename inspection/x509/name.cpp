#include "inspection/x509/name.h"

#include <array>
#include <string_view>

#include "inspection/der/der_values.h"
#include "inspection/x509/refusal.h"

namespace x509 {

namespace {

// Character classes of the restricted string types, one bit per type.
constexpr uint8_t kPrintable = 1;
constexpr uint8_t kNumeric = 2;

constexpr std::array<uint8_t, 256> makeCharacterClasses() {
  std::array<uint8_t, 256> classes{};
  for (int c = 'A'; c <= 'Z'; ++c) classes[static_cast<size_t>(c)] |= kPrintable;
  for (int c = 'a'; c <= 'z'; ++c) classes[static_cast<size_t>(c)] |= kPrintable;
  for (int c = '0'; c <= '9'; ++c) classes[static_cast<size_t>(c)] |= kPrintable | kNumeric;
  // '*' and '&' are not in the PrintableString set, but are issued in
  // wildcard names and organisation names by CAs whose certificates are in use.
  for (char c : std::string_view(" '()+,-./:=?*&")) classes[static_cast<uint8_t>(c)] |= kPrintable;
  classes[' '] |= kNumeric;
  return classes;
}

constexpr std::array<uint8_t, 256> kCharacterClasses = makeCharacterClasses();

bool allInClass(der::Input text, uint8_t characterClass) {
  uint8_t all = characterClass;
  for (uint8_t c : text) all &= kCharacterClasses[c];
  return all == characterClass;
}

// Refused::kNothing when `value` is a string of an accepted type `tag`, valid
// for that type; else the rule it breaks.
Refused checkString(der::Tag tag, der::Input value) {
  switch (tag) {
    case der::kUtf8String:
      return der::isAscii(value) || isValidUtf8(value) ? Refused::kNothing : Refused::kNameValueUtf8;
    case der::kPrintableString:
      return allInClass(value, kPrintable) ? Refused::kNothing : Refused::kNameValuePrintable;
    case der::kTeletexString:
      return Refused::kNothing;
    case der::kIa5String:
      return der::isAscii(value) ? Refused::kNothing : Refused::kNameValueIa5;
    case der::kNumericString:
      return allInClass(value, kNumeric) ? Refused::kNothing : Refused::kNameValueNumeric;
    case der::kBmpString:
      // Two octets per character.
      return value.size() % 2 == 0 ? Refused::kNothing : Refused::kNameValueBmp;
    default:
      return Refused::kNameValueType;
  }
}

// Whether an attribute's value is judged by its string type, as in the
// certificate's issuer and subject, or taken as any one element.
enum class Values { strings, any };

// AttributeTypeAndValue ::= SEQUENCE { type OBJECT IDENTIFIER, value ANY }
bool isValidAttribute(der::Input attribute, Values values, Refusal& refusal) {
  der::Parser parser(attribute);
  der::Input type;
  if (!parser.read(der::kOid, type) || !der::isValidOid(type)) return refusal.layout(der::Parser(attribute), der::kOid);
  const der::Parser atValue = parser;
  der::Tag valueTag = 0;
  der::Input value;
  if (!parser.readTagAndValue(valueTag, value)) return refusal.layout(parser, 0);
  if (values == Values::strings) {
    const Refused broken = checkString(valueTag, value);
    if (broken != Refused::kNothing) {
      refusal.found = valueTag;
      refusal.text = value;
      return refusal.refuse(broken, atValue.position(), type);
    }
  }
  if (parser.hasMore()) return refusal.layout(parser, 0);
  return true;
}

// RelativeDistinguishedName ::= SET SIZE (1..MAX) OF AttributeTypeAndValue
bool isValidRdn(der::Input rdn, Values values, Refusal& refusal) {
  der::Parser parser(rdn);
  if (!parser.hasMore()) return refusal.layout(parser, der::kSequence);
  while (parser.hasMore()) {
    der::Input attribute;
    if (!parser.read(der::kSequence, attribute)) return refusal.layout(parser, der::kSequence);
    if (!isValidAttribute(attribute, values, refusal)) return false;
  }
  return true;
}

// RDNSequence ::= SEQUENCE OF RelativeDistinguishedName
bool isValidRdnSequence(der::Input rdnSequence, Values values, Refusal& refusal) {
  der::Parser parser(rdnSequence);
  while (parser.hasMore()) {
    der::Input rdn;
    if (!parser.read(der::kSet, rdn)) return refusal.layout(parser, der::kSet);
    if (!isValidRdn(rdn, values, refusal)) return false;
  }
  return true;
}

}  // namespace

bool isValidName(der::Input rdnSequence, Refusal& refusal) {
  return isValidRdnSequence(rdnSequence, Values::strings, refusal);
}

bool isValidName(der::Input rdnSequence) {
  Refusal unused;
  return isValidName(rdnSequence, unused);
}

bool isWellFormedName(der::Input rdnSequence) {
  Refusal unused;
  return isValidRdnSequence(rdnSequence, Values::any, unused);
}

bool isWellFormedRdn(der::Input rdn) {
  Refusal unused;
  return isValidRdn(rdn, Values::any, unused);
}

bool isValidUtf8(der::Input text) {
  size_t i = 0;
  while (i < text.size()) {
    uint8_t lead = text[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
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
      return false;
    }
    if (text.size() - i - 1 < extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      uint8_t next = text[i + k];
      if ((next & 0xc0) != 0x80) return false;
      codePoint = (codePoint << 6) | (next & 0x3fu);
    }
    if (codePoint < smallest || codePoint > 0x10ffff) return false;
    if (codePoint >= 0xd800 && codePoint <= 0xdfff) return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace x509
