/*
 * Checks DER-encoded distinguished names, and UTF-8 text on its own. A name is taken apart level
 * by level, a sequence of sets of attributes, with a new parser over the content the level above
 * read; the first failure makes the whole name invalid. The same walk serves a strict check, which
 * also judges each value by its string type, and a lax one, which takes any single element as a
 * value.
 */
#include "inspection/name.h"

#include "inspection/der_values.h"

namespace {

bool isPrintableStringChar(uint8_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case ' ': case '\'': case '(': case ')': case '+': case ',': case '-':
    case '.': case '/': case ':': case '=': case '?':
    // Not in the PrintableString set, but issued in wildcard names and
    // organisation names by CAs whose certificates are in use.
    case '*': case '&':
      return true;
    default:
      return false;
  }
}

// An empty text passes, so empty strings of these types are accepted.
bool allBytes(der::Input text, bool (*accepted)(uint8_t)) {
  for (uint8_t c : text) {
    if (!accepted(c)) return false;
  }
  return true;
}

bool isValidString(der::Tag tag, der::Input value) {
  switch (tag) {
    case der::kUtf8String:
      return isValidUtf8(value);
    case der::kPrintableString:
      return allBytes(value, isPrintableStringChar);
    case der::kTeletexString:
      return true;
    case der::kIa5String:
      return allBytes(value, [](uint8_t c) { return c < 0x80; });
    case der::kNumericString:
      return allBytes(value, [](uint8_t c) { return c == ' ' || (c >= '0' && c <= '9'); });
    case der::kBmpString:
      // Two octets per character.
      return value.size() % 2 == 0;
    default:
      // In the strict check a value of any other type makes the whole name invalid.
      return false;
  }
}

// Whether an attribute's value is judged by its string type, as in the
// certificate's issuer and subject, or taken as any one element.
enum class Values { strings, any };

// AttributeTypeAndValue ::= SEQUENCE { type OBJECT IDENTIFIER, value ANY }
bool isValidAttribute(der::Input attribute, Values values) {
  der::Parser parser(attribute);
  der::Input type;
  der::Tag valueTag = 0;
  der::Input value;
  if (!parser.read(der::kOid, type) || !der::isValidOid(type)) return false;
  if (!parser.readTagAndValue(valueTag, value)) return false;
  if (values == Values::strings && !isValidString(valueTag, value)) return false;
  // Nothing may follow the value: an attribute is exactly two elements.
  return !parser.hasMore();
}

// RelativeDistinguishedName ::= SET SIZE (1..MAX) OF AttributeTypeAndValue
bool isValidRdn(der::Input rdn, Values values) {
  der::Parser parser(rdn);
  // An empty set is refused here, whereas an empty sequence of sets passes in isValidRdnSequence,
  // so a name without attributes is valid.
  if (!parser.hasMore()) return false;
  while (parser.hasMore()) {
    der::Input attribute;
    if (!parser.read(der::kSequence, attribute) || !isValidAttribute(attribute, values)) return false;
  }
  return true;
}

// RDNSequence ::= SEQUENCE OF RelativeDistinguishedName
bool isValidRdnSequence(der::Input rdnSequence, Values values) {
  der::Parser parser(rdnSequence);
  while (parser.hasMore()) {
    der::Input rdn;
    if (!parser.read(der::kSet, rdn) || !isValidRdn(rdn, values)) return false;
  }
  return true;
}

}  // namespace

bool isValidName(der::Input rdnSequence) { return isValidRdnSequence(rdnSequence, Values::strings); }

bool isWellFormedName(der::Input rdnSequence) { return isValidRdnSequence(rdnSequence, Values::any); }

bool isWellFormedRdn(der::Input rdn) { return isValidRdn(rdn, Values::any); }

// Each lead byte sets how many bytes follow and the smallest code point that needs that length.
// For e2 82 ac, the lead gives 2, then 0x82, then 0x20ac, which is at least 0x800 and so accepted.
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
      // A continuation byte without a lead, or a lead of 0xf8 and above.
      return false;
    }
    // Keeps the loop inside the text; `i` is below the size, so the subtraction cannot wrap.
    if (text.size() - i - 1 < extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      uint8_t next = text[i + k];
      if ((next & 0xc0) != 0x80) return false;
      codePoint = (codePoint << 6) | (next & 0x3fu);
    }
    // Refuses overlong forms, as c0 80 gives 0, below 0x80, and values past the Unicode range, as
    // f4 90 80 80 gives 0x110000.
    if (codePoint < smallest || codePoint > 0x10ffff) return false;
    // Surrogates are not characters: ed a0 80 gives 0xd800 and is refused.
    if (codePoint >= 0xd800 && codePoint <= 0xdfff) return false;
    i += extra + 1;
  }
  return true;
}
