#include "inspection/certificate.h"

#include "inspection/der.h"
#include "inspection/der_values.h"
#include "inspection/extensions.h"
#include "inspection/name.h"
#include "inspection/public_key.h"
#include "inspection/time.h"

namespace {

constexpr int64_t kV1 = 0;
constexpr int64_t kV3 = 2;

// AlgorithmIdentifier ::= SEQUENCE { algorithm OBJECT IDENTIFIER, parameters ANY OPTIONAL }
// `tlv` gets the whole element, for comparing the two copies in a certificate.
bool readAlgorithmIdentifier(der::Parser& parser, der::Input& tlv) {
  der::Input element;
  if (!parser.readRawTlv(element)) return false;
  der::Parser outer(element);
  der::Parser algorithm;
  der::Input oid;
  if (!outer.readSequence(algorithm) || !algorithm.read(der::kOid, oid) || !der::isValidOid(oid)) {
    return false;
  }
  if (algorithm.hasMore()) {
    der::Input parameters;
    if (!algorithm.readRawTlv(parameters) || algorithm.hasMore()) return false;
  }
  tlv = element;
  return true;
}

// Time ::= CHOICE { utcTime UTCTime, generalTime GeneralizedTime }
bool readTime(der::Parser& parser, int64_t& unixSeconds) {
  der::Tag tag = 0;
  der::Input value;
  if (!parser.readTagAndValue(tag, value)) return false;
  if (tag == der::kUtcTime) return parseUtcTime(value.span(), unixSeconds);
  if (tag == der::kGeneralizedTime) return parseGeneralizedTime(value.span(), unixSeconds);
  return false;
}

// version [0] EXPLICIT Version DEFAULT v1
// An explicitly written v1, which DER leaves out, is still taken: some issued
// certificates carry it.
bool readVersion(der::Parser& tbs, int64_t& version) {
  der::Input explicitVersion;
  bool present = false;
  if (!tbs.readOptional(der::contextSpecificConstructed(0), explicitVersion, present)) return false;
  if (!present) {
    version = kV1;
    return true;
  }
  // Version ::= INTEGER { v1(0), v2(1), v3(2) }
  der::Parser inner(explicitVersion);
  der::Input value;
  int64_t got = 0;
  if (!inner.read(der::kInteger, value) || inner.hasMore() || !der::parseInt64(value, got)) {
    return false;
  }
  if (got < kV1 || got > kV3) return false;
  version = got;
  return true;
}

// CertificateSerialNumber ::= INTEGER, never negative.
bool readSerialNumber(der::Parser& tbs) {
  der::Input serial;
  bool negative = false;
  return tbs.read(der::kInteger, serial) && der::isValidInteger(serial, negative) && !negative;
}

// Name ::= CHOICE { rdnSequence RDNSequence }
bool readName(der::Parser& tbs) {
  der::Input name;
  return tbs.read(der::kSequence, name) && isValidName(name);
}

// Validity ::= SEQUENCE { notBefore Time, notAfter Time }
bool readValidity(der::Parser& tbs, int64_t& notAfter) {
  der::Parser validity;
  int64_t notBefore = 0;
  int64_t after = 0;
  if (!tbs.readSequence(validity) || !readTime(validity, notBefore) || !readTime(validity, after) ||
      validity.hasMore()) {
    return false;
  }
  notAfter = after;
  return true;
}

// UniqueIdentifier ::= BIT STRING, only in version 2 and 3 certificates.
bool readUniqueIdentifier(der::Parser& tbs, uint8_t number, int64_t version) {
  der::Input contents;
  bool present = false;
  if (!tbs.readOptional(der::contextSpecificPrimitive(number), contents, present)) return false;
  der::BitString bits;
  return !present || (version != kV1 && der::parseBitString(contents, bits));
}

// TBSCertificate ::= SEQUENCE { ... }
bool readTbsCertificate(der::Input tbsContents, der::Input& signatureAlgorithm, int64_t& notAfter) {
  der::Parser tbs(tbsContents);
  // version [0] EXPLICIT Version DEFAULT v1,
  int64_t version = kV1;
  if (!readVersion(tbs, version)) return false;
  // serialNumber CertificateSerialNumber,
  if (!readSerialNumber(tbs)) return false;
  // signature AlgorithmIdentifier,
  if (!readAlgorithmIdentifier(tbs, signatureAlgorithm)) return false;
  // issuer Name,
  if (!readName(tbs)) return false;
  // validity Validity,
  int64_t after = 0;
  if (!readValidity(tbs, after)) return false;
  // subject Name,
  if (!readName(tbs)) return false;
  // subjectPublicKeyInfo SubjectPublicKeyInfo,
  der::Input spki;
  if (!tbs.read(der::kSequence, spki) || !isValidPublicKeyInfo(spki)) return false;
  // issuerUniqueID [1] IMPLICIT UniqueIdentifier OPTIONAL, -- v2 or v3
  // subjectUniqueID [2] IMPLICIT UniqueIdentifier OPTIONAL, -- v2 or v3
  if (!readUniqueIdentifier(tbs, 1, version) || !readUniqueIdentifier(tbs, 2, version)) return false;
  bool present = false;
  // extensions [3] EXPLICIT Extensions OPTIONAL -- v3
  der::Input extensions;
  if (!tbs.readOptional(der::contextSpecificConstructed(3), extensions, present)) return false;
  if (present && (version != kV3 || !checkExtensions(extensions))) return false;
  if (tbs.hasMore()) return false;
  notAfter = after;
  return true;
}

}  // namespace

bool parseCertificateNotAfter(std::span<const uint8_t> der, int64_t& notAfter) {
  der::Parser input{der::Input(der)};
  // Certificate ::= SEQUENCE {
  der::Parser certificate;
  if (!input.readSequence(certificate) || input.hasMore()) return false;
  //   tbsCertificate TBSCertificate,
  der::Input tbs;
  if (!certificate.read(der::kSequence, tbs)) return false;
  der::Input innerAlgorithm;
  int64_t after = 0;
  if (!readTbsCertificate(tbs, innerAlgorithm, after)) return false;
  //   signatureAlgorithm AlgorithmIdentifier,
  der::Input outerAlgorithm;
  if (!readAlgorithmIdentifier(certificate, outerAlgorithm) || !(outerAlgorithm == innerAlgorithm)) {
    return false;
  }
  //   signatureValue BIT STRING }
  der::Input signature;
  der::BitString bits;
  if (!certificate.read(der::kBitString, signature) || !der::parseBitString(signature, bits)) {
    return false;
  }
  if (certificate.hasMore()) return false;
  notAfter = after;
  return true;
}
