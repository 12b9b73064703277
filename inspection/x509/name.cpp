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

// Every attribute's value a string of an accepted type, valid for that type.
bool isValidStringsName(der::Input rdnSequence, Refusal& refusal) {
  return walkName(rdnSequence, refusal, [&refusal](const NameAttribute& attribute) {
    const Refused broken = checkString(attribute.tag, attribute.value);
    if (broken == Refused::kNothing) return true;
    refusal.found = attribute.tag;
    refusal.text = attribute.value;
    return refusal.refuse(broken, attribute.element.data(), attribute.type);
  });
}

bool acceptAnyValue(const NameAttribute&) { return true; }

}  // namespace

bool isValidName(der::Input rdnSequence, Refusal& refusal) { return isValidStringsName(rdnSequence, refusal); }

bool isValidName(der::Input rdnSequence) {
  Refusal unused;
  return isValidName(rdnSequence, unused);
}

bool isWellFormedName(der::Input rdnSequence) {
  Refusal unused;
  return walkName(rdnSequence, unused, acceptAnyValue);
}

bool isWellFormedRdn(der::Input rdn) {
  Refusal unused;
  return walkRdn(rdn, unused, acceptAnyValue);
}

bool isValidUtf8(der::Input text) {
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] < 0x80) {
      ++i;
      continue;
    }
    const size_t length = utf8SequenceLength(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

}  // namespace x509
