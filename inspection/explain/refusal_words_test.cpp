#include "inspection/explain/refusal_words.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "inspection/der/der_values.h"
#include "inspection/testing/der_builder.h"
#include "inspection/x509/certificate.h"

namespace explain {

namespace {

using dertest::Bytes;
using dertest::cat;
using dertest::hex;
using dertest::integer;
using dertest::oid;
using dertest::seq;
using dertest::tlv;

const Bytes kEd25519 = seq({oid("1.3.101.112")});
const Bytes kName = seq({dertest::set({seq({oid("2.5.4.3"), dertest::utf8("a")})})});
const Bytes kNotBefore = tlv(der::kUtcTime, dertest::text("210501120000Z"));
const Bytes kNotAfter = tlv(der::kUtcTime, dertest::text("310501120000Z"));

// A version 3 certificate with an Ed25519 key, in the parts a row replaces.
struct Parts {
  Bytes version = dertest::explicitTag(0, {integer(2)});
  Bytes serial = integer(1);
  Bytes signature = kEd25519;
  Bytes issuer = kName;
  Bytes validity = seq({kNotBefore, kNotAfter});
  Bytes subject = kName;
  Bytes publicKey = seq({kEd25519, dertest::bitString(Bytes(32, 1))});
  Bytes uniqueIds;
  Bytes extensions;
};

constexpr Bytes Parts::*kOrder[] = {&Parts::version,  &Parts::serial,    &Parts::signature,
                                    &Parts::issuer,   &Parts::validity,  &Parts::subject,
                                    &Parts::publicKey, &Parts::uniqueIds, &Parts::extensions};

size_t headerSize(size_t contents) { return contents < 0x80 ? 2 : contents < 0x100 ? 3 : 4; }

Bytes tbsContents(const Parts& parts) {
  Bytes out;
  for (Bytes Parts::*part : kOrder) out = cat({out, parts.*part});
  return out;
}

Bytes encode(const Parts& parts) {
  return seq({tlv(der::kSequence, tbsContents(parts)), kEd25519, dertest::bitString(Bytes(64, 2))});
}

// Where `part` starts in encode(parts).
size_t offsetOf(const Parts& parts, Bytes Parts::*part) {
  const size_t tbs = tbsContents(parts).size();
  size_t offset = headerSize(headerSize(tbs) + tbs + kEd25519.size() + 67) + headerSize(tbs);
  for (size_t i = 0; kOrder[i] != part; ++i) offset += (parts.*kOrder[i]).size();
  return offset;
}

// A sentence with its braces filled by `values`, {name} by the text paired with it.
using Braces = std::vector<std::pair<std::string, std::string>>;
std::string fill(std::string sentence, const Braces& values) {
  for (const auto& [name, text] : values) {
    const std::string brace = "{" + name + "}";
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
  const Bytes twoTimes = cat({kNotBefore, kNotAfter});
  struct Row {
    der::Reason reason;
    Bytes Parts::*part;
    Bytes bytes;
    size_t within;  // where in the part the refused element starts
    const char* field;
    der::Tag found;
    der::Tag expected;
    size_t length;
    Braces braces;
  };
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
    parts.*row.part = row.bytes;
    const Bytes der = encode(parts);
    const size_t offset = offsetOf(parts, row.part) + row.within;
    SCOPED_TRACE(fill(der::sentence(row.reason), row.braces));
    int64_t notAfter = 0;
    x509::Refusal refusal;
    ASSERT_FALSE(x509::parseCertificateNotAfter(der, notAfter, refusal));
    ASSERT_EQ(refusal.rule, x509::Refused::kLayout);
    EXPECT_EQ(refusal.element.reason, row.reason);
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
#define DER_REASON(reason, sentence) der::Reason::reason,
           DER_ELEMENT_REFUSALS(DER_REASON) DER_CONTENTS_REFUSALS(DER_REASON)
#undef DER_REASON
       }) {
    bool found = false;
    for (const Row& row : rows) found = found || row.reason == reason;
    EXPECT_TRUE(found) << der::sentence(reason);
  }
}

TEST(RefusalWords, TheCertificateTheRowsEdit) {
  int64_t notAfter = 0;
  ASSERT_TRUE(x509::parseCertificateNotAfter(encode(Parts{}), notAfter));
  EXPECT_EQ(notAfter, 1935403200);
}

}  // namespace

}  // namespace explain
