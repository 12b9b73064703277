/*
 * Builds certificate extension lists byte by byte with the dertest helpers and checks which ones
 * checkExtensions accepts. The tests go from the outside in: first the list and the fields of one
 * extension, then repeated OIDs, the critical flag and the value formats of recognised extensions,
 * and last the OID lookup itself. Apart from the lookup test, they go through check, which reports
 * only acceptance, so a refused case should break one rule and be sound otherwise. The tests share
 * only constants and can run in any order.
 */
#include "inspection/x509/extensions.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "inspection/testing/der_builder.h"

namespace x509 {

namespace {

using dertest::Bytes;
using dertest::explicitTag;
using dertest::hex;
using dertest::implicitTag;
using dertest::integer;
using dertest::oid;
using dertest::seq;
using dertest::text;

// Dotted OIDs, turned into DER by oid() inside extension(). Those under 2.5.29 encode to three
// bytes starting 55 1d, since 2 * 40 + 5 = 85 = 0x55 and 29 = 0x1d; key usage is 55 1d 0f. kAia
// lies under another arc and is longer.
constexpr const char* kSki = "2.5.29.14";
constexpr const char* kKeyUsage = "2.5.29.15";
constexpr const char* kSan = "2.5.29.17";
constexpr const char* kBasicConstraints = "2.5.29.19";
constexpr const char* kNameConstraints = "2.5.29.30";
constexpr const char* kCrlDp = "2.5.29.31";
constexpr const char* kPolicies = "2.5.29.32";
constexpr const char* kPolicyMappings = "2.5.29.33";
constexpr const char* kAki = "2.5.29.35";
constexpr const char* kPolicyConstraints = "2.5.29.36";
constexpr const char* kEku = "2.5.29.37";
constexpr const char* kInhibitAnyPolicy = "2.5.29.54";
constexpr const char* kAia = "1.3.6.1.5.5.7.1.1";

// Wraps `value` in the extnValue OCTET STRING, so callers pass only what goes inside it. A false
// `critical` is left out, as DER asks for a default; cases that need FALSE written out, a bad flag
// or a wrong field order build the SEQUENCE by hand.
Bytes extension(const char* id, const Bytes& value, bool critical = false) {
  if (critical) return seq({oid(id), dertest::boolean(true), dertest::octetString(value)});
  return seq({oid(id), dertest::octetString(value)});
}

// Uses the overload without a Refusal, so a test sees that input was refused but not which rule
// refused it. A new negative case therefore needs care that nothing else in it is wrong.
bool check(const Bytes& extensions) { return checkExtensions(dertest::input(extensions)); }

// A subject key identifier is itself an OCTET STRING, so two are nested: the value is 04 04 01 02
// 03 04, and extension() makes it 04 06 04 04 01 02 03 04.
const Bytes kGoodSki = extension(kSki, dertest::octetString(hex("01 02 03 04")));
// The 5 counts unused low bits: a0 is 1010 0000, whose last five bits are zero as DER requires. It
// is marked critical, so the list that uses it also covers a critical recognised extension.
const Bytes kGoodKeyUsage = extension(kKeyUsage, dertest::bitString(hex("a0"), 5), true);
// The bytes ff ff are no complete DER element, so a list holding this passes only if values of
// unrecognised extensions are left unread.
const Bytes kUnknown = extension("1.3.6.1.4.1.11129.2.4.2", hex("ff ff"));

// Covers the framing around values: one non-empty SEQUENCE with nothing after it, holding
// SEQUENCEs of OID, optional critical flag and OCTET STRING in that order. Values of recognised
// extensions are well formed here, so the framing decides the result.
TEST(Extensions, ListAndExtensionLayout) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool ok;
  };
  const Case cases[] = {
      {"one extension", seq({kGoodSki}), true},
      {"several", seq({kGoodSki, kGoodKeyUsage, kUnknown}), true},
      {"nothing", {}, false},
      {"empty list", seq(), false},
      {"not a SEQUENCE", dertest::set({kGoodSki}), false},
      {"bytes after the list", dertest::cat({seq({kGoodSki}), hex("00")}), false},
      {"two lists", dertest::cat({seq({kGoodSki}), seq({kUnknown})}), false},
      {"element not a SEQUENCE", seq({kGoodSki, dertest::octetString(hex("00"))}), false},
      {"unknown critical with any value", seq({extension("1.2.3.4", hex("00 01 02"), true)}), true},
      {"critical FALSE written out",
       seq({seq({oid(kKeyUsage), dertest::boolean(false), dertest::octetString(dertest::bitString(hex("80"), 7))})}),
       true},
      {"critical FALSE written out on a subject key identifier",
       seq({seq({oid(kSki), dertest::boolean(false), dertest::octetString(dertest::octetString(hex("01")))})}), true},
      {"critical 01", seq({seq({oid("1.2.3"), dertest::tlv(0x01, hex("01")), dertest::octetString({})})}), false},
      {"critical of two octets", seq({seq({oid("1.2.3"), dertest::tlv(0x01, hex("ff ff")), dertest::octetString({})})}),
       false},
      {"critical after the value", seq({seq({oid("1.2.3"), dertest::octetString({}), dertest::boolean(true)})}), false},
      // The same faults on recognised id-ce extensions, whose OID and critical
      // flag are read in one comparison where they take the usual form.
      {"critical 01 on a recognised extension",
       seq({seq({oid(kKeyUsage), dertest::tlv(0x01, hex("01")), dertest::octetString(dertest::bitString(hex("80"), 7))})}),
       false},
      {"critical of two octets on a recognised extension",
       seq({seq({oid(kKeyUsage), dertest::tlv(0x01, hex("ff ff")),
                 dertest::octetString(dertest::bitString(hex("80"), 7))})}),
       false},
      {"recognised extension without a value", seq({seq({oid(kKeyUsage), dertest::boolean(true)})}), false},
      {"recognised OID cut short", seq({seq({dertest::tlv(0x06, hex("55 1d"))})}), false},
      {"id-ce OID with no record", seq({extension("2.5.29.99", hex("ff"), true)}), true},
      {"element after a recognised value",
       seq({seq({oid(kSki), dertest::octetString(dertest::octetString(hex("01"))), dertest::null()})}), false},
      {"recognised value of a long-form length",
       seq({extension(kSki, dertest::octetString(Bytes(200, 0x5a)), false)}), true},
      {"no value", seq({seq({oid("1.2.3"), dertest::boolean(true)})}), false},
      {"value not an OCTET STRING", seq({seq({oid("1.2.3"), dertest::bitString(hex("00"))})}), false},
      {"element after the value", seq({seq({oid("1.2.3"), dertest::octetString({}), dertest::null()})}), false},
      {"no OID", seq({seq({dertest::octetString({})})}), false},
      {"malformed OID", seq({seq({dertest::tlv(0x06, hex("2b 06 81")), dertest::octetString({})})}), false},
      {"same OID twice", seq({kGoodSki, kUnknown, kGoodSki}), false},
      {"unknown OID twice", seq({kUnknown, kUnknown}), false},
      {"OID that is a prefix of another", seq({extension("1.2.3", {}), extension("1.2.3.4", {})}), true},
  };
  // The trace names the failing row, and EXPECT, unlike ASSERT, lets the rows after it still run.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check(c.bytes), c.ok);
  }
}

// Two hundred distinct OIDs, then one repeated at the end. The repeat stands 200 places after its
// first occurrence for arc 0 and 50 places for arc 150, so a check of neighbours alone would miss
// both. The two also differ in length: arcs up to 127 take one byte, while 150 takes two, 81 16.
TEST(Extensions, DuplicatesAmongManyExtensions) {
  // Holds only the contents of the list; the SEQUENCE header is added at each check, when the
  // final length is known.
  Bytes list;
  for (int i = 0; i < 200; ++i) {
    // The empty value is acceptable because these OIDs are not recognised, so only their
    // uniqueness matters.
    Bytes one = extension(("1.3.6.1.4.1.99999." + std::to_string(i)).c_str(), {});
    list.insert(list.end(), one.begin(), one.end());
  }
  // The control: the list passes without a repeat, so the refusals below come from the added
  // extension.
  EXPECT_TRUE(check(dertest::tlv(der::kSequence, list)));
  for (const char* repeated : {"1.3.6.1.4.1.99999.0", "1.3.6.1.4.1.99999.150"}) {
    SCOPED_TRACE(repeated);
    // The repeat joins the contents before the header is built. Appended after it, the bytes would
    // trail the list and be refused for that instead.
    Bytes withRepeat = dertest::cat({list, extension(repeated, {})});
    EXPECT_FALSE(check(dertest::tlv(der::kSequence, withRepeat)));
  }
}

// Runs the same value with and without the flag, so criticality is the only difference between the
// two checks.
TEST(Extensions, IdentifierAndAccessExtensionsMustNotBeCritical) {
  const Bytes goodAki = seq({implicitTag(0, hex("01 02"))});
  // One access description: the method's OID, then its location as a GeneralName, where tag [6] is
  // a URI.
  const Bytes goodAia = seq({seq({oid("1.3.6.1.5.5.7.48.1"), implicitTag(6, text("http://ocsp.example.com"))})});
  struct Case {
    const char* id;
    Bytes value;
    bool mayBeCritical;
  };
  const Case cases[] = {
      {kSki, dertest::octetString(hex("01")), false},
      {kAki, goodAki, false},
      {kAia, goodAia, false},
      {kKeyUsage, dertest::bitString(hex("80"), 7), true},
      {kBasicConstraints, seq({dertest::boolean(true)}), true},
      {kEku, seq({oid("1.3.6.1.5.5.7.3.1")}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Shows that the value is well formed, without which a refusal on the next line would prove
    // nothing about the flag.
    EXPECT_TRUE(check(seq({extension(c.id, c.value, false)})));
    EXPECT_EQ(check(seq({extension(c.id, c.value, true)})), c.mayBeCritical);
  }
}

// Each row puts one value in an otherwise valid list, so the result depends on the check for that
// extension.
TEST(Extensions, RecognisedValues) {
  // GeneralName choices are told apart by tag: [1] is an email address, [2] a DNS name, [4] a
  // directory name, [6] a URI and [7] an IP address. implicitTag puts the tag straight over the
  // raw bytes.
  const Bytes dns = implicitTag(2, text("example.com"));
  const Bytes uri = implicitTag(6, text("http://crl.example.com/ca.crl"));
  const Bytes ocsp = oid("1.3.6.1.5.5.7.48.1");
  const Bytes anyPolicy = oid("2.5.29.32.0");
  // explicitTag makes a constructed tag around whole elements. That also yields an implicitly
  // tagged list, whose SEQUENCE tag is replaced: explicitTag(0, {seq({dns})}) is the permitted
  // list [0] holding one subtree, not [0] around a list.
  struct Case {
    const char* name;
    const char* id;
    // Contents of the extnValue. Empty bytes differ from an empty element: for the subject key
    // identifier, 04 00 is accepted and no bytes at all are refused.
    Bytes value;
    // An empty SEQUENCE is not always wrong: basic constraints, policy constraints, the authority
    // key identifier and a single distribution point accept it, while lists such as SAN, EKU and
    // policies need an element.
    bool ok;
  };
  // Key usage 86 with one unused bit ends in a zero bit; 87 sets that bit and is refused. An IP
  // address takes 4 bytes in a SAN but 8 in name constraints, address then mask, and the mask ff
  // 00 ff 00 has a gap. INTEGERs must be minimal: 00 01 is padded, but 00 ff needs its zero, as ff
  // alone is negative. Path lengths of 2^64-1 and 2^64 both pass, so the value need not fit in 64
  // bits.
  const Case cases[] = {
      {"SKI", kSki, dertest::octetString(hex("aa bb")), true},
      {"SKI empty", kSki, dertest::octetString({}), true},
      {"SKI not an OCTET STRING", kSki, dertest::bitString(hex("aa")), false},
      {"SKI with trailing bytes", kSki, dertest::cat({dertest::octetString(hex("aa")), hex("00")}), false},
      {"SKI empty value", kSki, {}, false},

      {"key usage", kKeyUsage, dertest::bitString(hex("86"), 1), true},
      {"key usage with trailing zero byte", kKeyUsage, dertest::bitString(hex("06 00"), 0), true},
      {"key usage unused bit set", kKeyUsage, dertest::bitString(hex("87"), 1), false},
      {"key usage eight unused bits", kKeyUsage, dertest::bitString(hex("00"), 8), false},
      {"key usage as OCTET STRING", kKeyUsage, dertest::octetString(hex("86")), false},

      {"SAN", kSan, seq({dns, implicitTag(7, hex("7f 00 00 01"))}), true},
      {"SAN empty", kSan, seq(), false},
      {"SAN non-ASCII dNSName", kSan, seq({implicitTag(2, text("\xe4.example"))}), false},
      {"SAN three-byte IP", kSan, seq({implicitTag(7, hex("7f 00 01"))}), false},
      {"SAN masked IP", kSan, seq({implicitTag(7, hex("7f 00 00 00 ff 00 00 00"))}), false},
      {"SAN not a SEQUENCE", kSan, dns, false},

      {"basic constraints empty", kBasicConstraints, seq(), true},
      {"basic constraints CA", kBasicConstraints, seq({dertest::boolean(true)}), true},
      {"basic constraints CA FALSE written out", kBasicConstraints, seq({dertest::boolean(false)}), true},
      {"basic constraints path length", kBasicConstraints, seq({dertest::boolean(true), integer(0)}), true},
      {"basic constraints path length only", kBasicConstraints, seq({integer(3)}), true},
      {"basic constraints path length 2^64-1", kBasicConstraints,
       seq({dertest::tlv(der::kInteger, hex("00 ff ff ff ff ff ff ff ff"))}), true},
      {"basic constraints path length 2^64", kBasicConstraints,
       seq({dertest::tlv(der::kInteger, hex("01 00 00 00 00 00 00 00 00"))}), true},
      {"basic constraints negative path length", kBasicConstraints, seq({integer(-1)}), false},
      {"basic constraints padded path length", kBasicConstraints, seq({dertest::tlv(der::kInteger, hex("00 01"))}),
       false},
      {"basic constraints bad boolean", kBasicConstraints, seq({dertest::tlv(der::kBoolean, hex("01"))}), false},
      {"basic constraints swapped", kBasicConstraints, seq({integer(0), dertest::boolean(true)}), false},
      {"basic constraints extra", kBasicConstraints, seq({dertest::boolean(true), integer(0), dertest::null()}),
       false},

      {"name constraints permitted", kNameConstraints, seq({explicitTag(0, {seq({dns})})}), true},
      {"name constraints excluded IP", kNameConstraints,
       seq({explicitTag(1, {seq({implicitTag(7, hex("0a 00 00 00 ff 00 00 00"))})})}), true},
      {"name constraints both", kNameConstraints,
       seq({explicitTag(0, {seq({dns})}), explicitTag(1, {seq({implicitTag(1, text("example.org"))})})}), true},
      {"name constraints with minimum and maximum", kNameConstraints,
       seq({explicitTag(0, {seq({dns, implicitTag(0, hex("00")), implicitTag(1, hex("05"))})})}), true},
      {"name constraints empty", kNameConstraints, seq(), false},
      {"name constraints two empty lists", kNameConstraints, seq({explicitTag(0), explicitTag(1)}), false},
      {"name constraints one empty list beside a full one", kNameConstraints,
       seq({explicitTag(0), explicitTag(1, {seq({dns})})}), false},
      {"name constraints minimum 0 written out", kNameConstraints,
       seq({explicitTag(1, {seq({dns, implicitTag(0, hex("00"))})})}), true},
      {"name constraints unmasked IP", kNameConstraints, seq({explicitTag(0, {seq({implicitTag(7, hex("0a 00 00 00"))})})}),
       false},
      {"name constraints broken mask", kNameConstraints,
       seq({explicitTag(0, {seq({implicitTag(7, hex("0a 00 00 00 ff 00 ff 00"))})})}), false},
      {"name constraints non-ASCII URI", kNameConstraints, seq({explicitTag(0, {seq({implicitTag(6, text("\xff"))})})}),
       false},
      {"name constraints subtree not a SEQUENCE", kNameConstraints, seq({explicitTag(0, {dns})}), false},
      {"name constraints subtree without base", kNameConstraints, seq({explicitTag(0, {seq()})}), false},
      {"name constraints negative maximum", kNameConstraints,
       seq({explicitTag(0, {seq({dns, implicitTag(1, hex("ff"))})})}), false},
      {"name constraints extra in subtree", kNameConstraints, seq({explicitTag(0, {seq({dns, dns})})}), false},
      {"name constraints lists swapped", kNameConstraints,
       seq({explicitTag(1, {seq({dns})}), explicitTag(0, {seq({dns})})}), false},
      {"name constraints other tag", kNameConstraints, seq({explicitTag(2, {seq({dns})})}), false},

      {"CRL DP full name", kCrlDp, seq({seq({explicitTag(0, {explicitTag(0, {uri})})})}), true},
      {"CRL DP relative name", kCrlDp,
       seq({seq({explicitTag(0, {explicitTag(1, {seq({oid("2.5.4.3"), dertest::utf8("CRL1")})})})})}), true},
      {"CRL DP with reasons and issuer", kCrlDp,
       seq({seq({explicitTag(0, {explicitTag(0, {uri})}), implicitTag(1, hex("07 80")),
                 explicitTag(2, {explicitTag(4, {seq()})})})}),
       true},
      {"CRL DP relative name without attributes", kCrlDp, seq({seq({explicitTag(0, {explicitTag(1)})})}), false},
      {"CRL DP relative name holding a bare OID", kCrlDp,
       seq({seq({explicitTag(0, {explicitTag(1, {oid("2.5.4.3")})})})}), false},
      {"CRL DP empty point", kCrlDp, seq({seq()}), true},
      {"CRL DP empty list", kCrlDp, seq(), false},
      {"CRL DP point not a SEQUENCE", kCrlDp, seq({explicitTag(0, {explicitTag(0, {uri})})}), false},
      {"CRL DP non-ASCII URI", kCrlDp, seq({seq({explicitTag(0, {explicitTag(0, {implicitTag(6, text("\xc3\xa9"))})})})}),
       false},
      {"CRL DP empty full name", kCrlDp, seq({seq({explicitTag(0, {explicitTag(0)})})}), false},
      {"CRL DP name of tag [2]", kCrlDp, seq({seq({explicitTag(0, {explicitTag(2, {uri})})})}), false},
      {"CRL DP two names", kCrlDp,
       seq({seq({explicitTag(0, {explicitTag(0, {uri}), explicitTag(0, {uri})})})}), false},
      {"CRL DP bad reasons", kCrlDp, seq({seq({implicitTag(1, hex("08 00"))})}), false},
      {"CRL DP extra element", kCrlDp, seq({seq({explicitTag(0, {explicitTag(0, {uri})}), dertest::null()})}), false},

      {"policies", kPolicies, seq({seq({anyPolicy}), seq({oid("2.23.140.1.2.1")})}), true},
      {"policies with qualifiers", kPolicies,
       seq({seq({anyPolicy, seq({seq({oid("1.3.6.1.5.5.7.2.1"), dertest::ia5("http://cps.example")})})})}), true},
      {"policies qualifier in an odd string type", kPolicies,
       seq({seq({anyPolicy, seq({seq({oid("1.3.6.1.5.5.7.2.2"), seq({dertest::tlv(der::kVisibleString, text("x"))})})})})}),
       true},
      {"policies empty", kPolicies, seq(), false},
      {"policy qualifiers empty", kPolicies, seq({seq({anyPolicy, seq()})}), false},
      {"policy qualifier without value", kPolicies, seq({seq({anyPolicy, seq({seq({oid("1.3.6.1.5.5.7.2.1")})})})}),
       false},
      {"policy qualifier not a SEQUENCE", kPolicies, seq({seq({anyPolicy, seq({oid("1.3.6.1.5.5.7.2.1")})})}),
       false},
      {"policy without OID", kPolicies, seq({seq()}), false},
      {"policy with bad OID", kPolicies, seq({seq({dertest::tlv(der::kOid, {})})}), false},
      {"policy qualifiers not a SEQUENCE", kPolicies, seq({seq({anyPolicy, dertest::set()})}), false},
      {"policy with extra element", kPolicies, seq({seq({anyPolicy, seq(), seq()})}), false},

      {"mappings", kPolicyMappings, seq({seq({oid("1.2.3"), oid("1.2.4")})}), true},
      {"mappings empty", kPolicyMappings, seq(), false},
      {"mapping of one OID", kPolicyMappings, seq({seq({oid("1.2.3")})}), false},
      {"mapping of three OIDs", kPolicyMappings, seq({seq({oid("1.2.3"), oid("1.2.4"), oid("1.2.5")})}), false},
      {"mapping to an INTEGER", kPolicyMappings, seq({seq({oid("1.2.3"), integer(4)})}), false},

      {"AKI key id", kAki, seq({implicitTag(0, hex("01 02 03"))}), true},
      {"AKI empty", kAki, seq(), true},
      {"AKI issuer and serial", kAki,
       seq({implicitTag(0, hex("01")), explicitTag(1, {explicitTag(4, {seq()})}), implicitTag(2, hex("00 ff"))}), true},
      {"AKI padded serial", kAki, seq({implicitTag(2, hex("00 01"))}), false},
      {"AKI empty issuer names", kAki, seq({explicitTag(1)}), false},
      {"AKI key id constructed", kAki, seq({explicitTag(0, {dertest::octetString(hex("01"))})}), false},
      {"AKI key id as OCTET STRING", kAki, seq({dertest::octetString(hex("01"))}), false},
      {"AKI not a SEQUENCE", kAki, dertest::octetString(hex("01")), false},

      {"policy constraints", kPolicyConstraints, seq({implicitTag(0, hex("00")), implicitTag(1, hex("02"))}), true},
      {"policy constraints empty", kPolicyConstraints, seq(), true},
      {"policy constraints negative", kPolicyConstraints, seq({implicitTag(0, hex("80"))}), false},
      {"policy constraints empty integer", kPolicyConstraints, seq({implicitTag(1, {})}), false},
      {"policy constraints swapped", kPolicyConstraints, seq({implicitTag(1, hex("00")), implicitTag(0, hex("00"))}),
       false},

      {"EKU", kEku, seq({oid("1.3.6.1.5.5.7.3.1"), oid("1.3.6.1.5.5.7.3.2")}), true},
      {"EKU empty", kEku, seq(), false},
      {"EKU bad OID", kEku, seq({dertest::tlv(der::kOid, hex("2b 86"))}), false},
      {"EKU non-OID", kEku, seq({dertest::utf8("serverAuth")}), false},

      {"inhibit anyPolicy", kInhibitAnyPolicy, integer(0), true},
      {"inhibit anyPolicy negative", kInhibitAnyPolicy, integer(-1), false},
      {"inhibit anyPolicy padded", kInhibitAnyPolicy, dertest::tlv(der::kInteger, hex("00 00")), false},
      {"inhibit anyPolicy not an INTEGER", kInhibitAnyPolicy, dertest::octetString(hex("00")), false},

      {"AIA", kAia, seq({seq({ocsp, implicitTag(6, text("http://ocsp.example"))})}), true},
      {"AIA empty", kAia, seq(), false},
      {"AIA without location", kAia, seq({seq({ocsp})}), false},
      {"AIA non-ASCII location", kAia, seq({seq({ocsp, implicitTag(6, text("http://\xe2\x82\xac"))})}), false},
      {"AIA two locations", kAia, seq({seq({ocsp, implicitTag(6, text("a")), implicitTag(6, text("b"))})}), false},
      {"AIA location first", kAia, seq({seq({implicitTag(6, text("a")), ocsp})}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The extension is not critical, which the recognised extensions all allow, so the flag cannot
    // cause a refusal.
    EXPECT_EQ(check(seq({extension(c.id, c.value)})), c.ok);
  }
}

// A lookup takes the whole OID: one that shares a last byte, a prefix or an
// arc with a recognised OID is not that extension.
TEST(Extensions, RecognisedByTheWholeOid) {
  // Compares addresses, so the loop must bind by reference: a copy would never match. It also
  // fails if two records share an OID, since one lookup cannot return both.
  for (const RecognisedExtension& record : recognisedExtensions()) {
    SCOPED_TRACE(record.name);
    EXPECT_EQ(findRecognisedExtension(record.oid), &record);
  }
  const std::pair<const char*, const char*> cases[] = {
      {"2.5.29.19", "basicConstraints"},
      {"1.3.6.1.5.5.7.1.1", "authorityInfoAccess"},
      {"1.3.6.1.5.5.7.1.3", nullptr},        // qcStatements
      {"1.3.6.1.4.1.11129.2.4.3", nullptr},  // CT poison
      {"1.2.3.19", nullptr},                 // ends in basicConstraints' byte
      {"2.5.29.19.19", nullptr},
  };
  for (const auto& [dotted, name] : cases) {
    SCOPED_TRACE(dotted);
    // The lookup takes the OID's contents without tag and length. The encoded bytes are a
    // temporary that ends with this statement, while the returned pointer leads to a record of the
    // table.
    const RecognisedExtension* record = findRecognisedExtension(dertest::input(dertest::oidContents(dotted)));
    // EXPECT_STREQ treats two null pointers as equal and a null against a string as a failure, so
    // one line serves both kinds of row.
    EXPECT_STREQ(record != nullptr ? record->name : nullptr, name);
  }
}

}  // namespace

}  // namespace x509
