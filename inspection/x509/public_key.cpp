/*
 * Decides whether a SubjectPublicKeyInfo is well formed and, for RSA, DSA, EC and Ed25519, whether
 * its key and parameters have acceptable values. The outer layout is read first for any algorithm;
 * then the algorithm OID picks the rules for the key, and an OID that is not listed is accepted on
 * layout alone. Parsers are copied before reads that may fail, because a refusal records where in
 * the input the offending element starts. The small helpers return a plain false, which their
 * callers turn into a refusal with a rule and a position.
 */
#include "inspection/x509/public_key.h"

#include "inspection/der/der_values.h"
#include "inspection/ec/curve.h"
#include "inspection/x509/refusal.h"

namespace x509 {

namespace {

// 1.2.840.113549.1.1.1
constexpr uint8_t kRsaEncryption[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01};
// 1.2.840.10040.4.1
constexpr uint8_t kDsa[] = {0x2a, 0x86, 0x48, 0xce, 0x38, 0x04, 0x01};
// 1.2.840.10045.2.1
constexpr uint8_t kEcPublicKey[] = {0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01};
// 1.3.101.112
constexpr uint8_t kEd25519[] = {0x2b, 0x65, 0x70};

// The array length is deduced, so OIDs of different lengths compare unequal without a separate
// size argument.
template <size_t N>
bool is(der::Input oid, const uint8_t (&expected)[N]) {
  return oid == der::Input(expected, N);
}

// On false the parser may already stand past the integer, for example when it was read but is
// zero. Callers that report a position must save it first.
bool readPositiveInteger(der::Parser& parser, der::Input& value) {
  bool negative = false;
  if (!parser.read(der::kInteger, value) || !der::isValidInteger(value, negative)) return false;
  // Shortest form makes zero exactly one zero octet.
  return !negative && !(value.size() == 1 && value[0] == 0);
}

// The key bits of RSA, DSA, EC and Ed25519 keys are whole octets.
bool keyOctets(der::Input bitString, der::Input& octets) {
  der::BitString bits;
  // A nonzero count of unused bits is legal in a BIT STRING, but here it would mean that the last
  // octet of the key is incomplete.
  if (!der::parseBitString(bitString, bits) || bits.unusedBits != 0) return false;
  octets = bits.bytes;
  return true;
}

// RSAPublicKey ::= SEQUENCE { modulus INTEGER, publicExponent INTEGER }
bool isValidRsaKey(der::Input key, Refusal& refusal) {
  der::Parser outer(key);
  der::Parser rsaKey;
  if (!outer.readSequence(rsaKey)) return refusal.layout(outer, der::kSequence);
  if (outer.hasMore()) return refusal.layout(outer, 0);
  der::Input modulus;
  der::Input exponent;
  // Saved so that a modulus that reads well but is zero or negative is still reported at its own
  // start, not at the exponent.
  const der::Parser atModulus = rsaKey;
  if (!readPositiveInteger(rsaKey, modulus)) return refusal.refuse(Refused::kRsaModulus, atModulus.position());
  const der::Parser atExponent = rsaKey;
  int64_t exponentValue = 0;
  // parseInt64 sets the upper bound: 2^63-1 fits, while 2^63, encoded as 00 followed by 80 and
  // seven zero octets, does not. The modulus has no such bound.
  if (!readPositiveInteger(rsaKey, exponent) || !der::parseInt64(exponent, exponentValue)) {
    return refusal.refuse(Refused::kRsaExponent, atExponent.position());
  }
  if (rsaKey.hasMore()) return refusal.layout(rsaKey, 0);
  return true;
}

// Dss-Parms ::= SEQUENCE { p INTEGER, q INTEGER, g INTEGER }
// Absent parameters are inherited from the issuer, so only present ones are read.
bool isValidDsaParameters(der::Parser& parameters) {
  if (!parameters.hasMore()) return true;
  der::Parser dssParms;
  der::Input value;
  // The reads run left to right and stop at the first failure, so p, q and g are taken in order.
  // Their values are not kept, which is why one variable serves for all three.
  return parameters.readSequence(dssParms) && !parameters.hasMore() && readPositiveInteger(dssParms, value) &&
         readPositiveInteger(dssParms, value) && readPositiveInteger(dssParms, value) && !dssParms.hasMore();
}

// DSAPublicKey ::= INTEGER
bool isValidDsaKey(der::Input key) {
  der::Parser parser(key);
  der::Input value;
  return readPositiveInteger(parser, value) && !parser.hasMore();
}

// ECParameters ::= CHOICE { namedCurve OBJECT IDENTIFIER, ... }; only the
// named curves of ec's records are taken.
bool isValidEcKey(der::Parser& parameters, der::Input point, Refusal& refusal) {
  const der::Parser start = parameters;
  der::Input curveOid;
  if (!parameters.read(der::kOid, curveOid) || parameters.hasMore()) {
    return refusal.refuse(Refused::kEcParameters, start.position());
  }
  const ec::Curve* curve = ec::findCurve(curveOid.span());
  if (curve == nullptr) return refusal.refuse(Refused::kEcCurve, start.position(), curveOid);
  // A good point leaves here. What follows only chooses which rule to report for a point already
  // refused.
  if (curve->isUncompressedPointOnCurve(point.span())) return true;
  Refused broken = Refused::kEcPointOffCurve;
  // Tested before the length, since a compressed point also has the wrong length: 33 bytes on a
  // curve with 32-byte coordinates, where 65 are expected. An empty point skips this test and
  // fails on size below, so its first byte is never read.
  if (!point.empty() && (point[0] == 0x02 || point[0] == 0x03)) {
    broken = Refused::kEcCompressedPoint;
  } else if (point.size() != 1 + 2 * curve->coordinateBytes || point[0] != 0x04) {
    broken = Refused::kEcPointForm;
  }
  return refusal.refuse(broken, point.data(), curveOid);
}

}  // namespace

// SubjectPublicKeyInfo ::= SEQUENCE { algorithm AlgorithmIdentifier, subjectPublicKey BIT STRING }
bool isValidPublicKeyInfo(der::Input spki, Refusal& refusal) {
  der::Parser parser(spki);
  // AlgorithmIdentifier ::= SEQUENCE { algorithm OBJECT IDENTIFIER, parameters ANY OPTIONAL }
  der::Parser algorithm;
  if (!parser.readSequence(algorithm)) return refusal.layout(parser, der::kSequence);
  const der::Parser atOid = algorithm;
  der::Input algorithmOid;
  if (!algorithm.read(der::kOid, algorithmOid) || !der::isValidOid(algorithmOid)) {
    return refusal.layout(atOid, der::kOid);
  }
  // This copy stands just after the OID. The checks below move algorithm past the parameters, and
  // the rules for each key type read them again from here.
  der::Parser parameters = algorithm;
  if (algorithm.hasMore()) {
    der::Input skipped;
    // At most one element of any type may follow the OID; whether it suits the algorithm is judged
    // later.
    if (!algorithm.readRawTlv(skipped)) return refusal.layout(algorithm, 0);
    if (algorithm.hasMore()) return refusal.layout(algorithm, 0);
  }
  // subjectPublicKey BIT STRING
  const der::Parser atKey = parser;
  der::Input keyBits;
  der::BitString anyBits;
  // The BIT STRING encoding is checked for unknown algorithms too, but they may have unused bits;
  // the demand for whole octets comes after they have been accepted.
  if (!parser.read(der::kBitString, keyBits) || !der::parseBitString(keyBits, anyBits)) {
    return refusal.layout(atKey, der::kBitString);
  }
  if (parser.hasMore()) return refusal.layout(parser, 0);

  enum class Algorithm { other, rsa, dsa, ec, ed25519 };
  Algorithm kind = is(algorithmOid, kEcPublicKey)     ? Algorithm::ec
                   : is(algorithmOid, kRsaEncryption) ? Algorithm::rsa
                   : is(algorithmOid, kEd25519)       ? Algorithm::ed25519
                   : is(algorithmOid, kDsa)           ? Algorithm::dsa
                                                      : Algorithm::other;
  if (kind == Algorithm::other) return true;
  der::Input key;
  if (!keyOctets(keyBits, key)) return refusal.refuse(Refused::kKeyBits, atKey.position());
  switch (kind) {
    case Algorithm::rsa: {
      const uint8_t* atParameters = parameters.position();
      der::Input null;
      // Absent parameters fail this read as well: RSA needs an explicit NULL with no contents.
      if (!parameters.read(der::kNull, null) || !null.empty()) {
        return refusal.refuse(Refused::kRsaParameters, atParameters);
      }
      return isValidRsaKey(key, refusal);
    }
    case Algorithm::dsa: {
      const uint8_t* atParameters = parameters.position();
      if (!isValidDsaParameters(parameters)) return refusal.refuse(Refused::kDsaParameters, atParameters);
      if (!isValidDsaKey(key)) return refusal.refuse(Refused::kDsaValue, key.data());
      return true;
    }
    case Algorithm::ec:
      return isValidEcKey(parameters, key, refusal);
    case Algorithm::ed25519:
      // Both faults are reported at the algorithm OID, even when it is the key length that is
      // wrong.
      if (parameters.hasMore() || key.size() != 32) return refusal.refuse(Refused::kEd25519, atOid.position());
      return true;
    case Algorithm::other:
      break;
  }
  return true;
}

bool isValidPublicKeyInfo(der::Input spki) {
  Refusal unused;
  return isValidPublicKeyInfo(spki, unused);
}

}  // namespace x509
