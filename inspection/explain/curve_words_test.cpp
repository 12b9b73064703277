/*
 * Runs sound and damaged EC public keys through the key parser and checks the words its refusals
 * turn into. The generator that libcrypto gives for a curve serves as the sound point; wordsFor
 * wraps a point in DER, parses it and hands any refusal to describeRefusal. The expected names and
 * sizes come from the curve records themselves, so both tests loop over ec::supportedCurves().
 */
#include <gtest/gtest.h>
#include <openssl/ec.h>

#include <string>
#include <vector>

#include "inspection/ec/curve.h"
#include "inspection/explain/refusal_words.h"
#include "inspection/testing/der_builder.h"
#include "inspection/testing/openssl_curve.h"
#include "inspection/x509/public_key.h"

namespace explain {

namespace {

using dertest::Bytes;

// The generator of a curve record, uncompressed, as libcrypto writes it.
Bytes generator(const ec::Curve& curve) {
  EC_GROUP* group = ectest::opensslCurveGroup(curve.oid);
  EXPECT_NE(group, nullptr);
  // EXPECT_NE lets the function run on, so a missing group returns here; the empty point then
  // fails the caller's size check.
  if (group == nullptr) return {};
  // One byte for the form (04), then X and Y at full width: 32-byte coordinates make 65 bytes.
  Bytes point(1 + 2 * curve.coordinateBytes);
  EXPECT_EQ(EC_POINT_point2oct(group, EC_GROUP_get0_generator(group), POINT_CONVERSION_UNCOMPRESSED, point.data(),
                               point.size(), nullptr),
            point.size());
  EC_GROUP_free(group);
  return point;
}

// The words for an EC key on `curve` holding `point`, or "accepted".
std::string wordsFor(const ec::Curve& curve, const Bytes& point) {
  const Bytes curveOid = dertest::tlv(der::kOid, Bytes(curve.oid.begin(), curve.oid.end()));
  // The algorithm sequence and the key's bit string follow each other without an outer SEQUENCE
  // header around them.
  const Bytes spki = dertest::cat({dertest::seq({dertest::oid("1.2.840.10045.2.1"), curveOid}), dertest::bitString(point)});
  x509::Refusal refusal;
  if (x509::isValidPublicKeyInfo(dertest::input(spki), refusal)) return "accepted";
  return describeRefusal(refusal, spki);
}

// Every curve record is found through its OID, and the words name the curve
// and the size of its coordinates from the record.
TEST(CurveWords, NameEachRecordAndItsCoordinateSize) {
  for (const ec::Curve& curve : ec::supportedCurves()) {
    SCOPED_TRACE(curve.name);
    const Bytes point = generator(curve);
    // This has to stop the test, because the rows below use back() and cut the point at fixed
    // offsets.
    ASSERT_EQ(point.size(), 1 + 2 * curve.coordinateBytes);
    EXPECT_EQ(wordsFor(curve, point), "accepted");

    const std::string name(curve.name);
    const std::string notUncompressed = "the EC public key is not an uncompressed " + name + " point (04, then " +
                                        std::to_string(curve.coordinateBytes) + "-byte X and Y)";
    Bytes offCurve = point;
    // Flipping the last bit of Y keeps the length and the leading 04, so only the curve equation
    // is left to refuse the point.
    offCurve.back() ^= 1;
    Bytes compressed(point.begin(), point.begin() + 1 + static_cast<std::ptrdiff_t>(curve.coordinateBytes));
    // The compressed form starts with 02 for an even Y and 03 for an odd one; a Y ending in F5
    // gives 03.
    compressed[0] = static_cast<uint8_t>(0x02 | (point.back() & 1));
    struct Row {
      const char* name;
      Bytes point;
      std::string words;
    };
    const Row rows[] = {
        {"off the curve", offCurve, "the EC public key is not a point on " + name},
        {"a byte short", Bytes(point.begin(), point.end() - 1), notUncompressed},
        {"a byte long", dertest::cat({point, Bytes{0}}), notUncompressed},
        {"compressed", compressed, "the EC public key on " + name + " is a compressed point"},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      const std::string words = wordsFor(curve, row.point);
      // A match at position 0 is a prefix test, so the words may go on after the expected part.
      EXPECT_EQ(words.rfind(row.words, 0), 0u) << words;
    }
  }
}

// The words that list the curves the probe reads list every record.
TEST(CurveWords, ListEveryRecord) {
  // The 65 bytes of 04 have the length and first byte of an uncompressed 256-bit point, which
  // leaves the curve as the thing to refuse.
  const Bytes spki = dertest::cat({dertest::seq({dertest::oid("1.2.840.10045.2.1"), dertest::oid("1.3.132.0.10")}),
                                   dertest::bitString(Bytes(65, 4))});
  x509::Refusal refusal;
  ASSERT_FALSE(x509::isValidPublicKeyInfo(dertest::input(spki), refusal));
  const std::string words = describeRefusal(refusal, spki);
  EXPECT_EQ(words.rfind("the EC key is on curve 1.3.132.0.10 (secp256k1), not one of ", 0), 0u) << words;
  for (const ec::Curve& curve : ec::supportedCurves()) EXPECT_NE(words.find(curve.name), std::string::npos) << words;
}

}  // namespace

}  // namespace explain
