/*
 * Breaks a small certificate in one way per row and checks that the parser's refusal, and the
 * sentence made from it, name the right rule, field and byte. Parts holds the certificate cut into
 * its fields; a row replaces some of them, encode joins them, and offsetOf works out from the same
 * sizes the byte to expect. Both table tests then parse, compare the refusal's data and compare
 * describeRefusal's words with a sentence that fill builds here. Each ends by going through the
 * header's list, so a reason or rule without a row fails. The rows depend on the unedited
 * certificate being accepted, which the last test checks.
 */
#include "inspection/explain/refusal_words.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "inspection/der/der_values.h"
#include "inspection/testing/der_builder.h"
#include "inspection/x509/certificate.h"
#include "inspection/x509/refusal.h"

namespace explain {

namespace {

using dertest::Bytes;
using dertest::cat;
using dertest::hex;
using dertest::integer;
using dertest::oid;
using dertest::seq;
using dertest::tlv;

// An AlgorithmIdentifier with no parameters, 7 bytes: 30 05 06 03 2b 65 70. It serves as both
// signature algorithms, which must match, and as the key's.
const Bytes kEd25519 = seq({oid("1.3.101.112")});
// One attribute, commonName "a", inside its SEQUENCE, SET and SEQUENCE: 14 bytes. nameWith below
// nests in the same way, so a row's value stands where this one's does.
const Bytes kName = seq({dertest::set({seq({oid("2.5.4.3"), dertest::utf8("a")})})});
const Bytes kNotBefore = tlv(der::kUtcTime, dertest::text("210501120000Z"));
const Bytes kNotAfter = tlv(der::kUtcTime, dertest::text("310501120000Z"));

// A version 3 certificate with an Ed25519 key, in the parts a row replaces.
struct Parts {
  // The number 2 means version 3, as counting starts at 0. The [0] wrapper's header takes 2 bytes,
  // so a refused INTEGER in it starts at 2.
  Bytes version = dertest::explicitTag(0, {integer(2)});
  Bytes serial = integer(1);
  Bytes signature = kEd25519;
  Bytes issuer = kName;
  Bytes validity = seq({kNotBefore, kNotAfter});
  Bytes subject = kName;
  Bytes publicKey = seq({kEd25519, dertest::bitString(Bytes(32, 1))});
  // Empty means absent: these two optional fields add no bytes to the certificate until a row sets
  // them.
  Bytes uniqueIds;
  Bytes extensions;
  // After the TBSCertificate.
  Bytes outerAlgorithm = kEd25519;
  // 64 octets is an Ed25519 signature's size; the value is filler, which parsing accepts.
  Bytes signatureValue = dertest::bitString(Bytes(64, 2));
  Bytes afterCertificate;
};

// The parts in their order, the TBSCertificate's first.
constexpr Bytes Parts::*kOrder[] = {
    &Parts::version,    &Parts::serial,         &Parts::signature,      &Parts::issuer,
    &Parts::validity,   &Parts::subject,        &Parts::publicKey,      &Parts::uniqueIds,
    &Parts::extensions, &Parts::outerAlgorithm, &Parts::signatureValue, &Parts::afterCertificate};
// version to extensions: the parts that tbsContents joins under the inner SEQUENCE's header. It
// has to follow any change to that stretch of kOrder.
constexpr size_t kTbsParts = 9;

// Tag and length octets in DER's shortest form: 119 gives 2, 195 gives 3 (30 81 c3) and 300 gives
// 4 (30 82 01 2c). Contents of 65536 bytes or more would need a fifth, which these small
// certificates do not reach.
size_t headerSize(size_t contents) { return contents < 0x80 ? 2 : contents < 0x100 ? 3 : 4; }

Bytes tbsContents(const Parts& parts) {
  Bytes out;
  for (size_t i = 0; i < kTbsParts; ++i) out = cat({out, parts.*kOrder[i]});
  return out;
}

// Each part goes in as it is, so a broken one reaches the parser unchanged; the two outer lengths
// are worked out afresh and stay right.
Bytes encode(const Parts& parts) {
  return cat({seq({tlv(der::kSequence, tbsContents(parts)), parts.outerAlgorithm, parts.signatureValue}),
              parts.afterCertificate});
}

// Where `part` starts in encode(parts).
size_t offsetOf(const Parts& parts, Bytes Parts::*part) {
  // The sizes come first because a header grows with its contents, which moves what is behind it.
  // Unedited, the TBSCertificate's contents are 119 bytes and the certificate's 2 + 119 + 7 + 67 =
  // 195, so the headers take 3 + 2 and the version starts at byte 5.
  const size_t tbs = tbsContents(parts).size();
  const size_t certificate = headerSize(tbs) + tbs + parts.outerAlgorithm.size() + parts.signatureValue.size();
  size_t offset = headerSize(certificate) + headerSize(tbs);
  // The parts follow each other with no further header, even from extensions to outerAlgorithm, so
  // a plain sum will do: the unedited validity starts at 5 + 5 + 3 + 7 + 14 = 34. The loop has no
  // bound, so `part` must be in kOrder.
  for (size_t i = 0; kOrder[i] != part; ++i) offset += (parts.*kOrder[i]).size();
  return offset;
}

// A sentence with its braces filled by `values`, {name} by the text paired with it.
using Braces = std::vector<std::pair<std::string, std::string>>;
// Separate from fillBraces, so the expected text does not lean on the header's own filling. A
// brace that has no value here stays in the sentence as it is.
std::string fill(std::string sentence, const Braces& values) {
  for (const auto& [name, text] : values) {
    const std::string brace = "{" + name + "}";
    // The search starts over after each replacement, so a value must not contain its own brace, or
    // the loop would not end.
    for (size_t at = sentence.find(brace); at != std::string::npos; at = sentence.find(brace)) {
      sentence.replace(at, brace.size(), text);
    }
  }
  return sentence;
}

// Each reason the DER reader gives, by a certificate that breaks it: the
// refusal carries the reason, the place and the tags and length as data, and
// the words show the field, the byte and each of them where the reason's
// sentence names it.
TEST(RefusalWords, EachDerReasonWithItsPlaceAndDetails) {
  // A validity's full 30 bytes of contents. What a row adds behind them is refused at 2 + 30 = 32
  // within the part.
  const Bytes twoTimes = cat({kNotBefore, kNotAfter});
  struct Row {
    der::Reason reason;
    Bytes Parts::*part;
    Bytes bytes;
    size_t within;  // where in the part the refused element starts
    const char* field;
    // 0 when there was no element to read, as for the missing notAfter.
    der::Tag found;
    // 0 when the parser wanted no more elements, as behind the validity's two times.
    der::Tag expected;
    // Set in the kRunsPastParent row alone: 02 05 claims 5 octets where one is left.
    size_t length;
    Braces braces;
  };
  // Cut elements stand at the validity's end because there the parent's bytes run out; a lone 02
  // in the serial number's place would take the first octet of the signature field for its length.
  // The BOOLEAN's place, 10, is three headers of 2 and the 4-byte OID before it.
  const Row rows[] = {
      {der::Reason::kMissing, &Parts::validity, seq({kNotBefore}), 2 + kNotBefore.size(), "notAfter", 0,
       der::kUtcTime, 0, {{"expected", "a UTCTime"}}},
      {der::Reason::kMultiOctetTag, &Parts::serial, hex("1f 01 00"), 0, "serialNumber", 0x1f, der::kInteger, 0,
       {{"found-octet", "0x1f"}}},
      {der::Reason::kCutBeforeLength, &Parts::validity, tlv(der::kSequence, cat({twoTimes, hex("02")})),
       2 + twoTimes.size(), "validity", der::kInteger, 0, 0, {{"found", "an INTEGER"}}},
      {der::Reason::kIndefiniteLength, &Parts::serial, hex("02 80 01 00 00"), 0, "serialNumber", der::kInteger,
       der::kInteger, 0, {{"found", "an INTEGER"}}},
      {der::Reason::kLengthOverFourOctets, &Parts::serial, hex("02 85 00 00 00 00 01 01"), 0, "serialNumber",
       der::kInteger, der::kInteger, 0, {{"found", "an INTEGER"}}},
      {der::Reason::kCutInsideLength, &Parts::validity, tlv(der::kSequence, cat({twoTimes, hex("04 82 01")})),
       2 + twoTimes.size(), "validity", der::kOctetString, 0, 0, {{"found", "an OCTET STRING"}}},
      {der::Reason::kLengthLeadingZero, &Parts::signature, hex("30 81 00"), 0, "signature", der::kSequence,
       der::kSequence, 0, {{"found", "a SEQUENCE"}}},
      {der::Reason::kLengthNotShortForm, &Parts::serial, hex("02 81 01 01"), 0, "serialNumber", der::kInteger,
       der::kInteger, 0, {{"found", "an INTEGER"}}},
      {der::Reason::kRunsPastParent, &Parts::validity, tlv(der::kSequence, cat({twoTimes, hex("02 05 01")})),
       2 + twoTimes.size(), "validity", der::kInteger, 0, 5, {{"found", "an INTEGER"}, {"length", "5"}}},
      {der::Reason::kUnexpected, &Parts::validity, seq({kNotBefore, kNotAfter, dertest::null()}),
       2 + twoTimes.size(), "validity", der::kNull, 0, 0, {{"found-kind", "NULL"}}},
      {der::Reason::kWrongTag, &Parts::issuer, tlv(der::kSet, kName), 0, "issuer", der::kSet, der::kSequence, 0,
       {{"found", "a SET"}, {"expected", "a SEQUENCE"}}},
      {der::Reason::kEmptyInteger, &Parts::serial, hex("02 00"), 0, "serialNumber", der::kInteger, der::kInteger, 0,
       {}},
      {der::Reason::kIntegerNotShortest, &Parts::serial, hex("02 02 00 01"), 0, "serialNumber", der::kInteger,
       der::kInteger, 0, {}},
      {der::Reason::kBooleanValue, &Parts::extensions,
       dertest::explicitTag(3, {seq({seq({oid("1.2.3"), tlv(der::kBoolean, hex("01")), dertest::octetString({})})})}),
       2 + 2 + 2 + oid("1.2.3").size(), "extensions", der::kBoolean, der::kBoolean, 0, {}},
      {der::Reason::kMalformedOid, &Parts::signature, seq({tlv(der::kOid, hex("2b 86"))}), 2, "signature", der::kOid,
       der::kOid, 0, {}},
      {der::Reason::kMalformedBitString, &Parts::publicKey, seq({kEd25519, tlv(der::kBitString, hex("08"))}),
       2 + kEd25519.size(), "subjectPublicKeyInfo", der::kBitString, der::kBitString, 0, {}},
      {der::Reason::kMalformedContents, &Parts::uniqueIds, dertest::implicitTag(1, hex("08")), 0, "issuerUniqueID",
       0x81, 0x81, 0, {{"found", "a [1] primitive element"}}},
  };
  for (const Row& row : rows) {
    Parts parts;
    // One part changes and the rest stay valid, so the refusal must come from this row's bytes.
    parts.*row.part = row.bytes;
    const Bytes der = encode(parts);
    // Taken from the edited parts, as a part of another size can change the headers in front of
    // it.
    const size_t offset = offsetOf(parts, row.part) + row.within;
    SCOPED_TRACE(fill(der::sentence(row.reason), row.braces));
    x509::Certificate unused;
    x509::Refusal refusal;
    ASSERT_FALSE(x509::parseCertificate(der, unused, refusal));
    // kLayout hands over to the DER reader: its reason and details are in refusal.element.
    ASSERT_EQ(refusal.rule, x509::Refused::kLayout);
    EXPECT_EQ(refusal.element.reason, row.reason);
    // `at` points into `der` and is no offset, so `der` must live as long as the refusal is used.
    EXPECT_EQ(refusal.at - der.data(), static_cast<std::ptrdiff_t>(offset));
    EXPECT_EQ(refusal.element.at, refusal.at);
    EXPECT_EQ(refusal.element.found, row.found);
    EXPECT_EQ(refusal.element.expected, row.expected);
    EXPECT_EQ(refusal.element.length, row.length);
    EXPECT_STREQ(refusal.field, row.field);
    EXPECT_EQ(describeRefusal(refusal, der),
              "the DER is malformed: " + fill(der::sentence(row.reason), row.braces) + " (in " + row.field +
                  ", at byte " + std::to_string(offset) + " of the DER)");
  }

  // Every reason has its row.
  for (der::Reason reason : {
// Expands the header's two lists of reasons into the loop's range, so a reason added there without
// a row fails here.
#define DER_REASON(reason, sentence) der::Reason::reason,
           DER_ELEMENT_REFUSALS(DER_REASON) DER_CONTENTS_REFUSALS(DER_REASON)
#undef DER_REASON
       }) {
    bool found = false;
    for (const Row& row : rows) found = found || row.reason == reason;
    EXPECT_TRUE(found) << der::sentence(reason);
  }
}

// Each rule of the certificate parser, by a certificate that breaks it, as
// above: the rule, the field and the byte, and the details its sentence shows.
TEST(RefusalWords, EachCertificateRuleWithItsPlaceAndDetails) {
  using x509::Refused;
  using Edits = std::vector<std::pair<Bytes Parts::*, Bytes>>;
  const Bytes rsa = oid("1.2.840.113549.1.1.1");
  const Bytes dsa = oid("1.2.840.10040.4.1");
  const Bytes ecKey = oid("1.2.840.10045.2.1");
  const Bytes p256 = seq({ecKey, oid("1.2.840.10045.3.1.7")});
  const std::string curves = "P-224, P-256, P-384 and P-521";
  const std::string commonName = "2.5.4.3 (commonName)";
  auto nameWith = [](const Bytes& value) { return seq({dertest::set({seq({oid("2.5.4.3"), value})})}); };
  auto key = [](const Bytes& algorithm, const Bytes& bits) { return seq({algorithm, dertest::bitString(bits)}); };
  auto extensions = [](std::initializer_list<Bytes> list) { return dertest::explicitTag(3, {seq(list)}); };
  // Leaves out the critical flag, which DER omits when false; the row on criticality spells its
  // extension out.
  auto extension = [](const char* id, const Bytes& value) { return seq({oid(id), dertest::octetString(value)}); };
  const Bytes ctPoison = extension("1.3.6.1.4.1.11129.2.4.3", dertest::null());
  const Bytes basicConstraints = extension("2.5.29.19", seq());
  Bytes many;  // nine unrecognised extensions, then the ninth again
  // Nine different extensions of 9 bytes and one repeat come to 90, still a one-octet length, so
  // atExtension holds for them too.
  for (int i = 1; i <= 9; ++i) many = cat({many, extension(("1.2.3." + std::to_string(i)).c_str(), {})});
  many = cat({many, extension("1.2.3.9", {})});

  // Headers of the name, the set and the attribute, then the type: 6 + 5 = 11.
  const size_t atName = 2 + 2 + 2 + oid("2.5.4.3").size();  // the first attribute's value
  const size_t atNotAfter = 2 + kNotBefore.size();
  // The headers of the key and its algorithm, the OID, the NULL, the BIT STRING's header, its
  // unused-bits octet and the SEQUENCE's header: 2 + 2 + 11 + 2 + 2 + 1 + 2 = 22. A row that uses
  // this must therefore give the NULL and keep each length under 128.
  const size_t atRsaKey = 2 + 2 + rsa.size() + 2 + 2 + 1 + 2;  // the first INTEGER inside the BIT STRING
  // The point starts behind the unused-bits octet: 2 + 21 + 2 + 1 = 26.
  const size_t atPoint = 2 + p256.size() + 2 + 1;
  const size_t atExtension = 2 + 2;
  const size_t atExtensionValue = atExtension + 2 + oid("2.5.29.17").size() + 2;

  struct Row {
    Refused rule;
    // A list, as some rules need two edits: the unique identifier is refused for its version only
    // once the version field is gone as well, which means version 1.
    Edits edits;
    Bytes Parts::*part;  // the part the refused element stands in
    size_t within;       // where in the part it starts
    const char* field;
    Braces braces;
  };
  // Not const, because the time rows are appended below. A repeated extension is refused at its
  // second copy, so basicConstraints gives 4 + 11 = 15; in the row of ten extensions the place is
  // the list's first extension instead, and no OID is expected.
  std::vector<Row> rows = {
      {Refused::kTrailingBytes, {{&Parts::afterCertificate, hex("00 00")}}, &Parts::afterCertificate, 0, nullptr,
       {{"length", "2"}}},
      {Refused::kVersion, {{&Parts::version, dertest::explicitTag(0, {integer(3)})}}, &Parts::version, 2,
       "version", {{"integer", "3"}}},
      {Refused::kVersion,
       {{&Parts::version, dertest::explicitTag(0, {tlv(der::kInteger, hex("01 00 00 00 00 00 00 00 00"))})}},
       &Parts::version, 2, "version", {{"integer", "beyond 64 bits"}}},
      {Refused::kNegativeSerial, {{&Parts::serial, integer(-1)}}, &Parts::serial, 0, "serialNumber", {}},
      {Refused::kAlgorithmMismatch, {{&Parts::outerAlgorithm, seq({oid("1.3.101.113")})}}, &Parts::outerAlgorithm,
       0, "signatureAlgorithm", {}},
      {Refused::kTimeType,
       {{&Parts::validity, seq({kNotBefore, dertest::octetString(dertest::text("310501120000Z"))})}},
       &Parts::validity, atNotAfter, "notAfter", {{"found", "an OCTET STRING"}}},
      {Refused::kUniqueIdInV1, {{&Parts::version, {}}, {&Parts::uniqueIds, dertest::implicitTag(1, hex("00"))}},
       &Parts::uniqueIds, 0, "issuerUniqueID", {}},
      {Refused::kExtensionsNotV3,
       {{&Parts::version, dertest::explicitTag(0, {integer(1)})}, {&Parts::extensions, extensions({ctPoison})}},
       &Parts::extensions, 0, "extensions", {}},
      {Refused::kSignatureValue, {{&Parts::signatureValue, tlv(der::kBitString, hex("01 ff"))}},
       &Parts::signatureValue, 2, "signatureValue", {}},

      {Refused::kNameValueType, {{&Parts::issuer, nameWith(tlv(der::kVisibleString, dertest::text("x")))}},
       &Parts::issuer, atName, "issuer", {{"oid", commonName}, {"found", "a VisibleString"}}},
      {Refused::kNameValueUtf8, {{&Parts::subject, nameWith(tlv(der::kUtf8String, hex("c0 80")))}},
       &Parts::subject, atName, "subject", {{"oid", commonName}, {"text", R"("\xc0\x80")"}}},
      {Refused::kNameValuePrintable, {{&Parts::subject, nameWith(dertest::printable("a@b"))}}, &Parts::subject,
       atName, "subject", {{"oid", commonName}, {"text", R"("a@b")"}}},
      {Refused::kNameValueIa5, {{&Parts::subject, nameWith(tlv(der::kIa5String, hex("41 80")))}}, &Parts::subject,
       atName, "subject", {{"oid", commonName}, {"text", R"("A\x80")"}}},
      {Refused::kNameValueNumeric, {{&Parts::subject, nameWith(tlv(der::kNumericString, dertest::text("1a")))}},
       &Parts::subject, atName, "subject", {{"oid", commonName}, {"text", R"("1a")"}}},
      {Refused::kNameValueBmp, {{&Parts::subject, nameWith(tlv(der::kBmpString, hex("00")))}}, &Parts::subject,
       atName, "subject", {{"oid", commonName}}},

      {Refused::kKeyBits, {{&Parts::publicKey, seq({kEd25519, dertest::bitString(Bytes(32, 2), 1)})}},
       &Parts::publicKey, 2 + kEd25519.size(), "subjectPublicKeyInfo", {}},
      {Refused::kRsaParameters, {{&Parts::publicKey, key(seq({rsa}), seq({integer(5), integer(3)}))}},
       &Parts::publicKey, 2 + 2 + rsa.size(), "subjectPublicKeyInfo", {}},
      // NULL parameters with contents: the byte is where they start.
      {Refused::kRsaParameters,
       {{&Parts::publicKey, key(seq({rsa, tlv(der::kNull, hex("00"))}), seq({integer(5), integer(3)}))}},
       &Parts::publicKey, 2 + 2 + rsa.size(), "subjectPublicKeyInfo", {}},
      {Refused::kRsaModulus, {{&Parts::publicKey, key(seq({rsa, dertest::null()}), seq({integer(-5), integer(3)}))}},
       &Parts::publicKey, atRsaKey, "subjectPublicKeyInfo", {}},
      {Refused::kRsaExponent, {{&Parts::publicKey, key(seq({rsa, dertest::null()}), seq({integer(5), integer(0)}))}},
       &Parts::publicKey, atRsaKey + integer(5).size(), "subjectPublicKeyInfo", {}},
      {Refused::kDsaParameters,
       {{&Parts::publicKey, key(seq({dsa, seq({integer(23), integer(11), integer(0)})}), integer(8))}},
       &Parts::publicKey, 2 + 2 + dsa.size(), "subjectPublicKeyInfo", {}},
      {Refused::kDsaValue, {{&Parts::publicKey, key(seq({dsa}), integer(0))}}, &Parts::publicKey,
       2 + 2 + dsa.size() + 2 + 1, "subjectPublicKeyInfo", {}},
      {Refused::kEcParameters, {{&Parts::publicKey, key(seq({ecKey, dertest::null()}), hex("04"))}},
       &Parts::publicKey, 2 + 2 + ecKey.size(), "subjectPublicKeyInfo", {{"curves", curves}}},
      {Refused::kEcCurve, {{&Parts::publicKey, key(seq({ecKey, oid("1.3.132.0.10")}), hex("04"))}},
       &Parts::publicKey, 2 + 2 + ecKey.size(), "subjectPublicKeyInfo",
       {{"oid", "1.3.132.0.10 (secp256k1)"}, {"curves", curves}}},
      {Refused::kEcCompressedPoint, {{&Parts::publicKey, key(p256, cat({hex("02"), Bytes(32, 1)}))}},
       &Parts::publicKey, atPoint, "subjectPublicKeyInfo", {{"curve", "P-256"}}},
      {Refused::kEcPointForm, {{&Parts::publicKey, key(p256, hex("04 01 02"))}}, &Parts::publicKey, atPoint,
       "subjectPublicKeyInfo", {{"curve", "P-256"}, {"coordinate", "32"}}},
      {Refused::kEcPointOffCurve, {{&Parts::publicKey, key(p256, cat({hex("04"), Bytes(64, 1)}))}},
       &Parts::publicKey, atPoint, "subjectPublicKeyInfo", {{"curve", "P-256"}}},
      {Refused::kEd25519, {{&Parts::publicKey, key(kEd25519, Bytes(31, 1))}}, &Parts::publicKey, 2 + 2,
       "subjectPublicKeyInfo", {}},

      {Refused::kExtensionRepeated, {{&Parts::extensions, extensions({basicConstraints, basicConstraints})}},
       &Parts::extensions, atExtension + basicConstraints.size(), "basicConstraints",
       {{"oid", "2.5.29.19 (basic constraints)"}}},
      // An unrecognised extension has no name of its own.
      {Refused::kExtensionRepeated, {{&Parts::extensions, extensions({ctPoison, ctPoison})}}, &Parts::extensions,
       atExtension + ctPoison.size(), "extensions", {{"oid", "1.3.6.1.4.1.11129.2.4.3"}}},
      {Refused::kExtensionRepeatedAmongMany,
       {{&Parts::extensions, dertest::explicitTag(3, {tlv(der::kSequence, many)})}}, &Parts::extensions,
       atExtension, "extensions", {}},
      {Refused::kExtensionCritical,
       {{&Parts::extensions, extensions({seq({oid("2.5.29.14"), dertest::boolean(true),
                                               dertest::octetString(dertest::octetString(hex("01")))})})}},
       &Parts::extensions, atExtension, "subjectKeyIdentifier", {{"oid", "2.5.29.14 (subject key identifier)"}}},
      {Refused::kNameConstraintsEmpty, {{&Parts::extensions, extensions({extension("2.5.29.30", seq())})}},
       &Parts::extensions, atExtensionValue, "nameConstraints", {}},
      {Refused::kExtensionValue, {{&Parts::extensions, extensions({extension("2.5.29.17", seq())})}},
       &Parts::extensions, atExtensionValue, "subjectAltName", {{"oid", "2.5.29.17 (subject alternative name)"}}},
  };
  // The rules of a time's writing, each by a notAfter of the type `tag`.
  struct TimeRow {
    Refused rule;
    der::Tag tag;
    const char* text;
  };
  // Month 13, 31 April, hour 24 and minute 60 are well formed but for the one value at fault.
  // 3105011200 has neither seconds nor zone and counts as lacking the zone, while 203105011200Z,
  // which has its zone, is refused for the seconds.
  const TimeRow timeRows[] = {
      {Refused::kTimeTooShort, der::kUtcTime, "1"},
      {Refused::kTimeNotDigits, der::kUtcTime, "31a501120000Z"},
      {Refused::kTimeNoZone, der::kUtcTime, "3105011200"},
      {Refused::kTimeTextAfterZ, der::kUtcTime, "310501120000Zx"},
      {Refused::kTimeFractionalSeconds, der::kGeneralizedTime, "20310501120000.5Z"},
      {Refused::kTimeZone, der::kUtcTime, "310501120000X"},
      {Refused::kTimeOffsetDigits, der::kUtcTime, "310501120000+02"},
      {Refused::kTimeTextAfterOffset, der::kUtcTime, "310501120000+02000"},
      {Refused::kTimeZeroOffset, der::kUtcTime, "310501120000+0000"},
      {Refused::kTimeOffsetRange, der::kUtcTime, "310501120000+2500"},
      {Refused::kTimeNoSeconds, der::kGeneralizedTime, "203105011200Z"},
      {Refused::kTimeMonth, der::kUtcTime, "311301120000Z"},
      {Refused::kTimeDay, der::kUtcTime, "310431120000Z"},
      {Refused::kTimeHour, der::kUtcTime, "310501240000Z"},
      {Refused::kTimeMinuteOrSecond, der::kGeneralizedTime, "20310501126000Z"},
  };
  for (const TimeRow& time : timeRows) {
    const char* kind = time.tag == der::kUtcTime ? "UTCTime" : "GeneralizedTime";
    // The text can be quoted as it is because these are short and printable ASCII; other bytes
    // would show as \xNN.
    std::string quoted = std::string(1, '"').append(time.text).append(1, '"');
    // Only notAfter is damaged, so each of these is refused at 2 + 15 = 17 within the validity.
    rows.push_back({time.rule, {{&Parts::validity, seq({kNotBefore, tlv(time.tag, dertest::text(time.text))})}},
                    &Parts::validity, atNotAfter, "notAfter", {{"found-kind", kind}, {"text", quoted}}});
  }

  for (const Row& row : rows) {
    Parts parts;
    for (const auto& [part, bytes] : row.edits) parts.*part = bytes;
    const Bytes der = encode(parts);
    // An edit ahead of the part moves it: with the version left out, the unique identifier starts
    // at 119, not 124.
    const size_t offset = offsetOf(parts, row.part) + row.within;
    const std::string words = fill(x509::sentence(row.rule), row.braces);
    SCOPED_TRACE(words);
    x509::Certificate unused;
    x509::Refusal refusal;
    ASSERT_FALSE(x509::parseCertificate(der, unused, refusal));
    EXPECT_EQ(refusal.rule, row.rule);
    EXPECT_EQ(refusal.at - der.data(), static_cast<std::ptrdiff_t>(offset));
    // Takes two null pointers as equal, which the row without a field relies on.
    EXPECT_STREQ(refusal.field, row.field);
    std::string where = row.field != nullptr ? std::string("in ").append(row.field).append(", ") : std::string();
    where.append("at byte ").append(std::to_string(offset)).append(" of the DER");
    EXPECT_EQ(describeRefusal(refusal, der), words + " (" + where + ")");
  }

  // Every rule but the DER reader's, which the test above takes, has its row.
  for (Refused rule : {
#define X509_RULE(rule, sentence) Refused::rule,
           X509_REFUSALS(X509_RULE)
#undef X509_RULE
       }) {
    bool found = rule == Refused::kLayout;
    for (const Row& row : rows) found = found || row.rule == rule;
    EXPECT_TRUE(found) << x509::sentence(rule);
  }
}

TEST(RefusalWords, TheCertificateTheRowsEdit) {
  x509::Certificate certificate;
  const Bytes der = encode(Parts{});
  ASSERT_TRUE(x509::parseCertificate(der, certificate));
  // 1 May 2031, 12:00 UTC: 22400 days of 86400 seconds and 43200 more.
  EXPECT_EQ(certificate.notAfter, 1935403200);
}

}  // namespace

}  // namespace explain
