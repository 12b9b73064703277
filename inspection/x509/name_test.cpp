/*
 * Tests the verdicts of isValidName and isWellFormedName on DER built by hand. Two tables of
 * labelled cases drive them: one puts varying attribute values into an otherwise sound Name, so
 * that the string rules decide, the other varies the layout around valid strings. Inputs are the
 * contents of a Name SEQUENCE, without its own tag and length. Layout cases matter twice, since
 * walkName reads the usual RDN through readX520Rdn and leaves any other to walkRdn.
 */
#include "inspection/x509/name.h"

#include <gtest/gtest.h>

#include <string>

#include "inspection/testing/der_builder.h"

namespace x509 {

namespace {

using dertest::Bytes;
using dertest::hex;
using dertest::oid;
using dertest::seq;
using dertest::set;
using dertest::text;
using dertest::tlv;

// An X.520 type, so that a short value beside it in an RDN of its own fits the one-step read.
const Bytes kCommonName = oid("2.5.4.3");

// `value` must be a whole element, tag and length included, as it is placed straight after the
// OID.
Bytes attribute(const Bytes& value) { return seq({kCommonName, value}); }

// The contents of a Name holding one RDN with one attribute.
Bytes nameWith(const Bytes& value) { return set({attribute(value)}); }

// Uses the overload that drops the Refusal, so a case shows that a name is refused but not by
// which rule.
bool valid(const Bytes& rdnSequence) { return isValidName(dertest::input(rdnSequence)); }

struct Case {
  std::string label;
  // One attribute value's element in AttributeValueTypes, but the whole contents of a Name in
  // Structure.
  Bytes value;
  bool expected;
};

TEST(Name, AttributeValueTypes) {
  // The UTF-8 cases sit at the limits utf8SequenceLength keeps: c0 af decodes to 0x2f, below the
  // 0x80 a two-byte form must reach; ed a0 80 is 0xd800, the first surrogate; f4 90 80 80 is
  // 0x110000, one past the last code point.
  const Case cases[] = {
      {"UTF8String", tlv(der::kUtf8String, text("Žluťoučký kůň")), true},
      {"UTF8String empty", tlv(der::kUtf8String, {}), true},
      {"UTF8String four-byte", tlv(der::kUtf8String, hex("f0 9f 94 92")), true},
      {"UTF8String overlong", tlv(der::kUtf8String, hex("c0 af")), false},
      {"UTF8String overlong three-byte", tlv(der::kUtf8String, hex("e0 80 af")), false},
      {"UTF8String surrogate", tlv(der::kUtf8String, hex("ed a0 80")), false},
      {"UTF8String above U+10FFFF", tlv(der::kUtf8String, hex("f4 90 80 80")), false},
      {"UTF8String truncated", tlv(der::kUtf8String, hex("41 e2 82")), false},
      {"UTF8String stray continuation", tlv(der::kUtf8String, hex("80")), false},
      {"UTF8String five-byte lead", tlv(der::kUtf8String, hex("f8 88 80 80 80")), false},
      {"UTF8String Latin-1 byte", tlv(der::kUtf8String, hex("e9")), false},
      {"PrintableString full set", tlv(der::kPrintableString, text("Az09 '()+,-./:=?")), true},
      {"PrintableString wildcard", tlv(der::kPrintableString, text("*.example.com")), true},
      {"PrintableString ampersand", tlv(der::kPrintableString, text("AT&T")), true},
      {"PrintableString at sign", tlv(der::kPrintableString, text("a@b")), false},
      {"PrintableString underscore", tlv(der::kPrintableString, text("a_b")), false},
      {"PrintableString non-ASCII", tlv(der::kPrintableString, hex("c3 a9")), false},
      {"TeletexString any bytes", tlv(der::kTeletexString, hex("00 ff 80 1b")), true},
      {"IA5String ASCII", tlv(der::kIa5String, text("ops@example.test\x01")), true},
      {"IA5String high byte", tlv(der::kIa5String, hex("41 80")), false},
      {"NumericString", tlv(der::kNumericString, text("0123 456")), true},
      {"NumericString letter", tlv(der::kNumericString, text("12a")), false},
      {"BMPString even", tlv(der::kBmpString, hex("00 41 00 42")), true},
      {"BMPString odd", tlv(der::kBmpString, hex("00 41 00")), false},
      {"VisibleString", tlv(der::kVisibleString, text("abc")), false},
      {"UniversalString", tlv(der::kUniversalString, hex("00 00 00 41")), false},
      {"OCTET STRING", tlv(der::kOctetString, text("abc")), false},
      {"constructed UTF8String", tlv(0x2c, tlv(der::kUtf8String, text("abc"))), false},
  };
  for (const Case& c : cases) {
    // The label names the failing row, and EXPECT_EQ lets the rows after it still run.
    SCOPED_TRACE(c.label);
    EXPECT_EQ(valid(nameWith(c.value)), c.expected);
  }
}

TEST(Name, Structure) {
  const Bytes cn = attribute(dertest::utf8("a"));
  const Bytes country = seq({oid("2.5.4.6"), dertest::printable("CZ")});
  // An empty name passes because walkName's loop never runs, while an empty RDN is refused by
  // walkRdn. In the hex rows the lengths disagree: 31 0b claims 11 octets where 10 follow, and 31
  // 0c holds a SEQUENCE of 9 + 2 = 11 octets, leaving one over. readX520Rdn declines both, and the
  // general reads must then refuse them too.
  const Case cases[] = {
      {"empty name", {}, true},
      {"two RDNs", dertest::cat({set({country}), set({cn})}), true},
      {"multi-valued RDN", set({country, cn}), true},
      {"empty RDN", set(), false},
      {"RDN as SEQUENCE", seq({cn}), false},
      {"attribute as SET", set({set({kCommonName, dertest::utf8("a")})}), false},
      {"attribute without value", set({seq({kCommonName})}), false},
      {"attribute with two values", set({seq({kCommonName, dertest::utf8("a"), dertest::utf8("b")})}), false},
      {"attribute type not an OID", set({seq({dertest::utf8("x"), dertest::utf8("a")})}), false},
      {"malformed OID", set({seq({tlv(der::kOid, hex("80 01")), dertest::utf8("a")})}), false},
      {"value length past the attribute", set({seq({kCommonName, hex("0c 05 61")})}), false},
      {"trailing byte in the name", dertest::cat({set({cn}), hex("00")}), false},
      // An RDN of one X.520 attribute is read in one step; these break it
      // in one place each.
      {"RDN longer than the name", hex("31 0b 30 09 06 03 55 04 03 0c 02 61"), false},
      {"byte after the attribute in its RDN", hex("31 0c 30 09 06 03 55 04 03 0c 02 61 62 00"), false},
      {"attribute longer than its RDN", hex("31 0a 30 09 06 03 55 04 03 0c 02 61 62"), false},
      {"X.520 OID cut inside its arc", set({seq({tlv(der::kOid, hex("55 04 83")), dertest::utf8("a")})}), false},
      {"value tag of more than one octet", set({seq({kCommonName, hex("1f 01 61")})}), false},
      {"RDN with a long-form length", hex("31 81 0a 30 08 06 03 55 04 03 0c 01 61"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(valid(c.value), c.expected);
    // Every value here is a valid string: the layout alone decides.
    EXPECT_EQ(isWellFormedName(dertest::input(c.value)), c.expected);
  }
}

}  // namespace

}  // namespace x509
