#include "inspection/x509/certificate.h"

#include "inspection/der/der.h"
#include "inspection/der/der_values.h"
#include "inspection/x509/extensions.h"
#include "inspection/x509/name.h"
#include "inspection/x509/public_key.h"
#include "inspection/x509/refusal.h"
#include "inspection/x509/time.h"

namespace x509 {

namespace {

// The encoded number is one less than the version's name: 0 is version 1, 2 is version 3.
constexpr int64_t kV1 = 0;
constexpr int64_t kV3 = 2;

// The signature algorithms nearly every certificate names, whole
// AlgorithmIdentifier elements, each well formed.
constexpr uint8_t kEcdsaWithSha256[] = {0x30, 0x0a, 0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x04, 0x03, 0x02};
constexpr uint8_t kEcdsaWithSha384[] = {0x30, 0x0a, 0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x04, 0x03, 0x03};
constexpr uint8_t kSha256WithRsa[] = {0x30, 0x0d, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86,
                                      0xf7, 0x0d, 0x01, 0x01, 0x0b, 0x05, 0x00};
constexpr uint8_t kEd25519Signature[] = {0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x70};
constexpr der::Input kCommonAlgorithms[] = {
    der::Input(kEcdsaWithSha256, sizeof kEcdsaWithSha256),
    der::Input(kSha256WithRsa, sizeof kSha256WithRsa),
    der::Input(kEd25519Signature, sizeof kEd25519Signature),
    der::Input(kEcdsaWithSha384, sizeof kEcdsaWithSha384),
};

// The next element when it is one of kCommonAlgorithms, read by comparing
// it whole; false, with nothing read, for any other.
bool readCommonAlgorithm(der::Parser& parser, der::Input& tlv) {
  der::Input rest = parser.remaining();
  if (rest.size() < 2 || rest[0] != der::kSequence || rest[1] >= 0x80 || rest[1] > rest.size() - 2) return false;
  der::Input element = rest.first(2 + size_t{rest[1]});
  for (der::Input common : kCommonAlgorithms) {
    if (element == common) {
      tlv = element;
      parser = der::Parser(rest.skipFirst(element.size()));
      return true;
    }
  }
  return false;
}

// AlgorithmIdentifier ::= SEQUENCE { algorithm OBJECT IDENTIFIER, parameters ANY OPTIONAL }
// `tlv` gets the whole element, for comparing the two copies in a certificate.
[[gnu::noinline]] bool readAnyAlgorithmIdentifier(der::Parser& parser, der::Input& tlv, Refusal& refusal) {
  const uint8_t* start = parser.position();
  der::Parser algorithm;
  if (!parser.readSequence(algorithm)) return refusal.layout(parser, der::kSequence);
  der::Input element(start, static_cast<size_t>(parser.position() - start));
  const der::Parser atOid = algorithm;
  der::Input oid;
  if (!algorithm.read(der::kOid, oid) || !der::isValidOid(oid)) return refusal.layout(atOid, der::kOid);
  if (algorithm.hasMore()) {
    der::Input parameters;
    if (!algorithm.readRawTlv(parameters)) return refusal.layout(algorithm, 0);
    if (algorithm.hasMore()) return refusal.layout(algorithm, 0);
  }
  tlv = element;
  return true;
}

inline bool readAlgorithmIdentifier(der::Parser& parser, der::Input& tlv, Refusal& refusal) {
  return readCommonAlgorithm(parser, tlv) || readAnyAlgorithmIdentifier(parser, tlv, refusal);
}

// Time ::= CHOICE { utcTime UTCTime, generalTime GeneralizedTime }
// The refusal of a time the reads below do not take, or a time they do not
// take read in full.
[[gnu::noinline]] bool readAnyTime(der::Parser& parser, int64_t& unixSeconds, Refusal& refusal) {
  der::Parser start = parser;
  der::Tag tag = 0;
  der::Input value;
  if (!parser.readTagAndValue(tag, value)) return refusal.layout(parser, der::kUtcTime);
  Refused why = Refused::kNothing;
  if (tag == der::kUtcTime) {
    if (parseUtcTime(value.span(), unixSeconds, why)) return true;
  } else if (tag == der::kGeneralizedTime) {
    if (parseGeneralizedTime(value.span(), unixSeconds, why)) return true;
  } else {
    refusal.found = tag;
    return refusal.refuse(Refused::kTimeType, start.position());
  }
  refusal.found = tag;
  refusal.text = value;
  return refusal.refuse(why, start.position());
}

// Inline for a well-formed time, read twice per certificate; anything else
// is read again apart.
inline bool readTime(der::Parser& parser, int64_t& unixSeconds, Refusal& refusal) {
  der::Parser rest = parser;
  der::Tag tag = 0;
  der::Input value;
  Refused why = Refused::kNothing;
  if (rest.readTagAndValue(tag, value) &&
      ((tag == der::kUtcTime && parseUtcTime(value.span(), unixSeconds, why)) ||
       (tag == der::kGeneralizedTime && parseGeneralizedTime(value.span(), unixSeconds, why)))) {
    parser = rest;
    return true;
  }
  return readAnyTime(parser, unixSeconds, refusal);
}

// version [0] EXPLICIT Version DEFAULT v1
// An explicitly written v1, which DER leaves out, is still taken: some issued
// certificates carry it.
bool readVersion(der::Parser& tbs, int64_t& version, Refusal& refusal) {
  der::Input explicitVersion;
  bool present = false;
  if (!tbs.readOptional(der::contextSpecificConstructed(0), explicitVersion, present)) {
    return refusal.layout(tbs, der::contextSpecificConstructed(0));
  }
  if (!present) {
    // An absent field means version 1, which later rules out unique identifiers and extensions.
    version = kV1;
    return true;
  }
  // Version ::= INTEGER { v1(0), v2(1), v3(2) }
  der::Parser inner(explicitVersion);
  const der::Parser start = inner;
  der::Input value;
  bool negative = false;
  if (!inner.read(der::kInteger, value) || !der::isValidInteger(value, negative)) {
    return refusal.layout(start, der::kInteger);
  }
  // The [0] wrapper must hold exactly one INTEGER.
  if (inner.hasMore()) return refusal.layout(inner, 0);
  int64_t got = 0;
  // An integer too long for 64 bits fails in parseInt64, so it is refused by the same rule as 3 or
  // -1.
  if (!der::parseInt64(value, got) || got < kV1 || got > kV3) {
    refusal.integer = value;
    // The wrapper's contents begin with the INTEGER, so their address is where the refused element
    // starts.
    return refusal.refuse(Refused::kVersion, explicitVersion.data());
  }
  version = got;
  return true;
}

// CertificateSerialNumber ::= INTEGER, never negative.
bool readSerialNumber(der::Parser& tbs, der::Input& serialNumber, Refusal& refusal) {
  der::Parser start = tbs;
  der::Input serial;
  bool negative = false;
  if (!tbs.read(der::kInteger, serial) || !der::isValidInteger(serial, negative)) {
    return refusal.layout(start, der::kInteger);
  }
  if (negative) return refusal.refuse(Refused::kNegativeSerial, start.position());
  serialNumber = serial;
  return true;
}

// Name ::= CHOICE { rdnSequence RDNSequence }
bool readName(der::Parser& tbs, der::Input& name, Refusal& refusal) {
  der::Input contents;
  if (!tbs.read(der::kSequence, contents)) return refusal.layout(tbs, der::kSequence);
  if (!isValidName(contents, refusal)) return false;
  name = contents;
  return true;
}

// Validity ::= SEQUENCE { notBefore Time, notAfter Time }
bool readValidity(der::Parser& tbs, int64_t& notBefore, int64_t& notAfter, Refusal& refusal) {
  der::Parser validity;
  if (!tbs.readSequence(validity)) return refusal.layout(tbs, der::kSequence);
  int64_t before = 0;
  int64_t after = 0;
  if (!readTime(validity, before, refusal)) return refusal.inField("notBefore");
  if (!readTime(validity, after, refusal)) return refusal.inField("notAfter");
  if (validity.hasMore()) return refusal.layout(validity, 0);
  notBefore = before;
  notAfter = after;
  return true;
}

// A unique identifier, which is rare, read at `start` with `tag`: whether
// the version allows it and its contents are well formed.
[[gnu::noinline]] bool checkUniqueIdentifier(const der::Parser& start, der::Tag tag, der::Input contents,
                                             int64_t version, Refusal& refusal) {
  if (version == kV1) return refusal.refuse(Refused::kUniqueIdInV1, start.position());
  der::BitString bits;
  if (!der::parseBitString(contents, bits)) return refusal.layout(start, tag);
  return true;
}

// UniqueIdentifier ::= BIT STRING, only in version 2 and 3 certificates.
// Inline, with the rare rest apart: read twice per certificate, where
// nearly always absent.
inline bool readUniqueIdentifier(der::Parser& tbs, uint8_t number, int64_t version, Refusal& refusal) {
  der::Parser start = tbs;
  der::Input contents;
  bool present = false;
  der::Tag tag = der::contextSpecificPrimitive(number);
  if (!tbs.readOptional(tag, contents, present)) return refusal.layout(tbs, tag);
  if (!present) return true;
  return checkUniqueIdentifier(start, tag, contents, version, refusal);
}

// TBSCertificate ::= SEQUENCE { ... }
// The facts go to `facts` as they are read; the caller keeps them only when
// the whole certificate is accepted.
bool readTbsCertificate(der::Input tbsContents, der::Input& signatureAlgorithm, Certificate& facts,
                        Refusal& refusal) {
  der::Parser tbs(tbsContents);
  // version [0] EXPLICIT Version DEFAULT v1,
  int64_t version = kV1;
  if (!readVersion(tbs, version, refusal)) return refusal.inField("version");
  // serialNumber CertificateSerialNumber,
  if (!readSerialNumber(tbs, facts.serial, refusal)) return refusal.inField("serialNumber");
  // signature AlgorithmIdentifier,
  if (!readAlgorithmIdentifier(tbs, signatureAlgorithm, refusal)) return refusal.inField("signature");
  // issuer Name,
  if (!readName(tbs, facts.issuer, refusal)) return refusal.inField("issuer");
  // validity Validity,
  if (!readValidity(tbs, facts.notBefore, facts.notAfter, refusal)) return refusal.inField("validity");
  // subject Name,
  if (!readName(tbs, facts.subject, refusal)) return refusal.inField("subject");
  // subjectPublicKeyInfo SubjectPublicKeyInfo,
  der::Input spki;
  if (!tbs.read(der::kSequence, spki)) {
    refusal.layout(tbs, der::kSequence);
    return refusal.inField("subjectPublicKeyInfo");
  }
  if (!isValidPublicKeyInfo(spki, refusal)) return refusal.inField("subjectPublicKeyInfo");
  der::Parser start = tbs;
  der::Input extensions;
  bool present = false;
  // Extensions that read well where the unique identifiers may stand leave
  // no room for them; anything else is read field by field.
  if (!(tbs.hasMore() && tbs.remaining()[0] == der::contextSpecificConstructed(3) &&
        tbs.read(der::contextSpecificConstructed(3), extensions))) {
    // issuerUniqueID [1] IMPLICIT UniqueIdentifier OPTIONAL, -- v2 or v3
    if (!readUniqueIdentifier(tbs, 1, version, refusal)) return refusal.inField("issuerUniqueID");
    // subjectUniqueID [2] IMPLICIT UniqueIdentifier OPTIONAL, -- v2 or v3
    if (!readUniqueIdentifier(tbs, 2, version, refusal)) return refusal.inField("subjectUniqueID");
    // extensions [3] EXPLICIT Extensions OPTIONAL -- v3
    start = tbs;
    if (!tbs.readOptional(der::contextSpecificConstructed(3), extensions, present)) {
      refusal.layout(tbs, der::contextSpecificConstructed(3));
      return refusal.inField("extensions");
    }
  } else {
    present = true;
  }
  if (present && version != kV3) {
    refusal.refuse(Refused::kExtensionsNotV3, start.position());
    return refusal.inField("extensions");
  }
  if (present && !checkExtensions(extensions, refusal, facts.isCa)) return refusal.inField("extensions");
  if (tbs.hasMore()) {
    refusal.layout(tbs, 0);
    return refusal.inField("tbsCertificate");
  }
  return true;
}

}  // namespace

bool parseCertificate(std::span<const uint8_t> der, Certificate& certificateFacts, Refusal& refusal) {
  der::Parser input{der::Input(der)};
  // Certificate ::= SEQUENCE {
  der::Parser certificate;
  if (!input.readSequence(certificate)) {
    refusal.layout(input, der::kSequence);
    return refusal.inField("Certificate");
  }
  if (input.hasMore()) {
    refusal.length = input.remaining().size();
    return refusal.refuse(Refused::kTrailingBytes, input.position());
  }
  //   tbsCertificate TBSCertificate,
  der::Input tbs;
  if (!certificate.read(der::kSequence, tbs)) {
    refusal.layout(certificate, der::kSequence);
    return refusal.inField("tbsCertificate");
  }
  der::Input innerAlgorithm;
  Certificate facts;
  if (!readTbsCertificate(tbs, innerAlgorithm, facts, refusal)) return false;
  //   signatureAlgorithm AlgorithmIdentifier,
  der::Parser start = certificate;
  der::Input outerAlgorithm;
  if (!readAlgorithmIdentifier(certificate, outerAlgorithm, refusal)) return refusal.inField("signatureAlgorithm");
  if (!(outerAlgorithm == innerAlgorithm)) {
    refusal.refuse(Refused::kAlgorithmMismatch, start.position());
    return refusal.inField("signatureAlgorithm");
  }
  //   signatureValue BIT STRING }
  der::Input signature;
  if (!certificate.read(der::kBitString, signature)) {
    refusal.layout(certificate, der::kBitString);
    return refusal.inField("signatureValue");
  }
  der::BitString bits;
  if (!der::parseBitString(signature, bits)) {
    refusal.refuse(Refused::kSignatureValue, signature.data());
    return refusal.inField("signatureValue");
  }
  if (certificate.hasMore()) {
    refusal.layout(certificate, 0);
    return refusal.inField("Certificate");
  }
  certificateFacts = facts;
  return true;
}

bool parseCertificate(std::span<const uint8_t> der, Certificate& certificate) {
  Refusal unused;
  return parseCertificate(der, certificate, unused);
}

}  // namespace x509
