#include "inspection/x509/extensions.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "inspection/der/der_values.h"
#include "inspection/x509/general_names.h"
#include "inspection/x509/name.h"
#include "inspection/x509/refusal.h"

namespace x509 {

namespace {

using der::contextSpecificConstructed;
using der::contextSpecificPrimitive;

// The value holds exactly one element with `tag`.
bool readOnly(der::Input value, der::Tag tag, der::Input& contents) {
  der::Parser parser(value);
  return parser.read(tag, contents) && !parser.hasMore();
}

bool readOnlySequence(der::Input value, der::Parser& inner) {
  der::Input contents;
  if (!readOnly(value, der::kSequence, contents)) return false;
  inner = der::Parser(contents);
  return true;
}

// SkipCerts ::= INTEGER (0..MAX), also BaseDistance.
bool isNonNegativeInteger(der::Input contents) {
  bool negative = false;
  return der::isValidInteger(contents, negative) && !negative;
}

// Inline where the values' loops read their OIDs.
[[gnu::always_inline]] inline bool readOid(der::Parser& parser) {
  der::Input oid;
  return parser.read(der::kOid, oid) && der::isValidOid(oid);
}

bool readOptionalNonNegativeInteger(der::Parser& parser, der::Tag tag) {
  der::Input contents;
  bool present = false;
  return parser.readOptional(tag, contents, present) && (!present || isNonNegativeInteger(contents));
}

// SubjectKeyIdentifier ::= KeyIdentifier
// KeyIdentifier ::= OCTET STRING
bool isValidSubjectKeyIdentifier(der::Input value) {
  der::Input keyIdentifier;
  return readOnly(value, der::kOctetString, keyIdentifier);
}

// KeyUsage ::= BIT STRING
bool isValidKeyUsage(der::Input value) {
  der::Input contents;
  der::BitString bits;
  return readOnly(value, der::kBitString, contents) && der::parseBitString(contents, bits);
}

// SubjectAltName ::= GeneralNames
bool isValidSubjectAltName(der::Input value) {
  der::Input names;
  return readOnly(value, der::kSequence, names) && isValidGeneralNames(names);
}

// BasicConstraints ::= SEQUENCE {
//      cA                      BOOLEAN DEFAULT FALSE,
//      pathLenConstraint       INTEGER (0..MAX) OPTIONAL }
bool readBasicConstraints(der::Input value, bool& isCa) {
  der::Parser parser;
  if (!readOnlySequence(value, parser)) return false;
  der::Input contents;
  bool present = false;
  if (!parser.readOptional(der::kBoolean, contents, present)) return false;
  bool ca = false;
  // A cA of FALSE written out breaks the DEFAULT rule, but CAs issue it.
  if (present && !der::parseBoolean(contents, ca)) return false;
  if (!parser.readOptional(der::kInteger, contents, present)) return false;
  if (present && !isNonNegativeInteger(contents)) return false;
  if (parser.hasMore()) return false;
  isCa = ca;
  return true;
}

bool isValidBasicConstraints(der::Input value) {
  bool isCa = false;
  return readBasicConstraints(value, isCa);
}

// GeneralSubtrees ::= SEQUENCE SIZE (1..MAX) OF GeneralSubtree
// GeneralSubtree ::= SEQUENCE {
//      base                    GeneralName,
//      minimum         [0]     BaseDistance DEFAULT 0,
//      maximum         [1]     BaseDistance OPTIONAL }
bool areValidSubtrees(der::Input subtrees) {
  der::Parser parser(subtrees);
  if (!parser.hasMore()) return false;
  while (parser.hasMore()) {
    der::Parser subtree;
    if (!parser.readSequence(subtree)) return false;
    if (!readGeneralName(subtree, GeneralNameUse::constraint)) return false;
    if (!readOptionalNonNegativeInteger(subtree, contextSpecificPrimitive(0))) return false;
    if (!readOptionalNonNegativeInteger(subtree, contextSpecificPrimitive(1))) return false;
    if (subtree.hasMore()) return false;
  }
  return true;
}

// NameConstraints ::= SEQUENCE {
//      permittedSubtrees       [0]     GeneralSubtrees OPTIONAL,
//      excludedSubtrees        [1]     GeneralSubtrees OPTIONAL }
bool isValidNameConstraints(der::Input value) {
  der::Parser parser;
  if (!readOnlySequence(value, parser)) return false;
  der::Input permitted;
  der::Input excluded;
  bool hasPermitted = false;
  bool hasExcluded = false;
  if (!parser.readOptional(contextSpecificConstructed(0), permitted, hasPermitted)) return false;
  if (!parser.readOptional(contextSpecificConstructed(1), excluded, hasExcluded)) return false;
  if (parser.hasMore()) return false;
  // Name constraints that constrain nothing are refused.
  if (!hasPermitted && !hasExcluded) return false;
  return (!hasPermitted || areValidSubtrees(permitted)) && (!hasExcluded || areValidSubtrees(excluded));
}

// DistributionPointName ::= CHOICE {
//      fullName                [0]     GeneralNames,
//      nameRelativeToCRLIssuer [1]     RelativeDistinguishedName }
bool isValidDistributionPointName(der::Input contents) {
  der::Parser parser(contents);
  der::Tag tag = 0;
  der::Input name;
  if (!parser.readTagAndValue(tag, name) || parser.hasMore()) return false;
  if (tag == contextSpecificConstructed(0)) return isValidGeneralNames(name);
  return tag == contextSpecificConstructed(1) && isWellFormedRdn(name);
}

// CRLDistributionPoints ::= SEQUENCE SIZE (1..MAX) OF DistributionPoint
// DistributionPoint ::= SEQUENCE {
//      distributionPoint       [0]     DistributionPointName OPTIONAL,
//      reasons                 [1]     ReasonFlags OPTIONAL,
//      cRLIssuer               [2]     GeneralNames OPTIONAL }
bool isValidCrlDistributionPoints(der::Input value) {
  der::Parser parser;
  if (!readOnlySequence(value, parser) || !parser.hasMore()) return false;
  while (parser.hasMore()) {
    der::Parser point;
    if (!parser.readSequence(point)) return false;
    der::Input contents;
    bool present = false;
    if (!point.readOptional(contextSpecificConstructed(0), contents, present)) return false;
    if (present && !isValidDistributionPointName(contents)) return false;
    der::BitString reasons;
    if (!point.readOptional(contextSpecificPrimitive(1), contents, present)) return false;
    if (present && !der::parseBitString(contents, reasons)) return false;
    if (!point.readOptional(contextSpecificConstructed(2), contents, present)) return false;
    if (present && !isValidGeneralNames(contents)) return false;
    if (point.hasMore()) return false;
  }
  return true;
}

// certificatePolicies ::= SEQUENCE SIZE (1..MAX) OF PolicyInformation
// PolicyInformation ::= SEQUENCE {
//      policyIdentifier   CertPolicyId,
//      policyQualifiers   SEQUENCE SIZE (1..MAX) OF PolicyQualifierInfo OPTIONAL }
// PolicyQualifierInfo ::= SEQUENCE {
//      policyQualifierId  PolicyQualifierId,
//      qualifier          ANY DEFINED BY policyQualifierId }
// The qualifiers' values are not looked inside: CAs write their texts in
// assorted string types.
bool areValidPolicyQualifiers(der::Input qualifiers) {
  der::Parser parser(qualifiers);
  if (!parser.hasMore()) return false;
  while (parser.hasMore()) {
    der::Parser qualifier;
    der::Input any;
    if (!parser.readSequence(qualifier) || !readOid(qualifier) || !qualifier.readRawTlv(any) ||
        qualifier.hasMore()) {
      return false;
    }
  }
  return true;
}

bool isValidCertificatePolicies(der::Input value) {
  der::Parser parser;
  if (!readOnlySequence(value, parser) || !parser.hasMore()) return false;
  while (parser.hasMore()) {
    der::Parser information;
    if (!parser.readSequence(information) || !readOid(information)) return false;
    der::Input qualifiers;
    bool present = false;
    if (!information.readOptional(der::kSequence, qualifiers, present) || information.hasMore()) return false;
    if (present && !areValidPolicyQualifiers(qualifiers)) return false;
  }
  return true;
}

// PolicyMappings ::= SEQUENCE SIZE (1..MAX) OF SEQUENCE {
//      issuerDomainPolicy      CertPolicyId,
//      subjectDomainPolicy     CertPolicyId }
bool isValidPolicyMappings(der::Input value) {
  der::Parser parser;
  if (!readOnlySequence(value, parser) || !parser.hasMore()) return false;
  while (parser.hasMore()) {
    der::Parser mapping;
    if (!parser.readSequence(mapping) || !readOid(mapping) || !readOid(mapping)) return false;
    if (mapping.hasMore()) return false;
  }
  return true;
}

// AuthorityKeyIdentifier ::= SEQUENCE {
//      keyIdentifier             [0] KeyIdentifier           OPTIONAL,
//      authorityCertIssuer       [1] GeneralNames            OPTIONAL,
//      authorityCertSerialNumber [2] CertificateSerialNumber OPTIONAL }
bool isValidAuthorityKeyIdentifier(der::Input value) {
  der::Parser parser;
  if (!readOnlySequence(value, parser)) return false;
  der::Input contents;
  bool present = false;
  if (!parser.readOptional(contextSpecificPrimitive(0), contents, present)) return false;
  if (!parser.readOptional(contextSpecificConstructed(1), contents, present)) return false;
  if (present && !isValidGeneralNames(contents)) return false;
  if (!parser.readOptional(contextSpecificPrimitive(2), contents, present)) return false;
  bool negative = false;
  if (present && !der::isValidInteger(contents, negative)) return false;
  return !parser.hasMore();
}

// PolicyConstraints ::= SEQUENCE {
//      requireExplicitPolicy   [0] SkipCerts OPTIONAL,
//      inhibitPolicyMapping    [1] SkipCerts OPTIONAL }
bool isValidPolicyConstraints(der::Input value) {
  der::Parser parser;
  return readOnlySequence(value, parser) &&
         readOptionalNonNegativeInteger(parser, contextSpecificPrimitive(0)) &&
         readOptionalNonNegativeInteger(parser, contextSpecificPrimitive(1)) && !parser.hasMore();
}

// ExtKeyUsageSyntax ::= SEQUENCE SIZE (1..MAX) OF KeyPurposeId
// KeyPurposeId ::= OBJECT IDENTIFIER
bool isValidExtendedKeyUsage(der::Input value) {
  der::Parser parser;
  if (!readOnlySequence(value, parser) || !parser.hasMore()) return false;
  while (parser.hasMore()) {
    if (!readOid(parser)) return false;
  }
  return true;
}

// InhibitAnyPolicy ::= SkipCerts
bool isValidInhibitAnyPolicy(der::Input value) {
  der::Input contents;
  return readOnly(value, der::kInteger, contents) && isNonNegativeInteger(contents);
}

// AuthorityInfoAccessSyntax ::= SEQUENCE SIZE (1..MAX) OF AccessDescription
// AccessDescription ::= SEQUENCE {
//      accessMethod          OBJECT IDENTIFIER,
//      accessLocation        GeneralName }
bool isValidAuthorityInfoAccess(der::Input value) {
  der::Parser parser;
  if (!readOnlySequence(value, parser) || !parser.hasMore()) return false;
  while (parser.hasMore()) {
    der::Parser description;
    if (!parser.readSequence(description) || !readOid(description)) return false;
    if (!readGeneralName(description, GeneralNameUse::name) || description.hasMore()) return false;
  }
  return true;
}

// A recognised extension's check: kNothing when `value` is well formed, else
// the rule it breaks.
template <bool (*isValid)(der::Input value)>
Refused checkValue(der::Input value) {
  return isValid(value) ? Refused::kNothing : Refused::kExtensionValue;
}

Refused checkNameConstraints(der::Input value) {
  if (isValidNameConstraints(value)) return Refused::kNothing;
  // NameConstraints ::= SEQUENCE {} holds nothing: 30 00.
  bool empty = value.size() == 2 && value[0] == der::kSequence;
  return empty ? Refused::kNameConstraintsEmpty : Refused::kExtensionValue;
}

constexpr uint8_t kSubjectKeyIdentifier[] = {0x55, 0x1d, 0x0e};
constexpr uint8_t kKeyUsage[] = {0x55, 0x1d, 0x0f};
constexpr uint8_t kSubjectAltName[] = {0x55, 0x1d, 0x11};
constexpr uint8_t kBasicConstraints[] = {0x55, 0x1d, 0x13};
constexpr uint8_t kNameConstraints[] = {0x55, 0x1d, 0x1e};
constexpr uint8_t kCrlDistributionPoints[] = {0x55, 0x1d, 0x1f};
constexpr uint8_t kCertificatePolicies[] = {0x55, 0x1d, 0x20};
constexpr uint8_t kPolicyMappings[] = {0x55, 0x1d, 0x21};
constexpr uint8_t kAuthorityKeyIdentifier[] = {0x55, 0x1d, 0x23};
constexpr uint8_t kPolicyConstraints[] = {0x55, 0x1d, 0x24};
constexpr uint8_t kExtendedKeyUsage[] = {0x55, 0x1d, 0x25};
constexpr uint8_t kInhibitAnyPolicy[] = {0x55, 0x1d, 0x36};
constexpr uint8_t kAuthorityInfoAccess[] = {0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x01, 0x01};

template <size_t n>
constexpr der::Input oidOf(const uint8_t (&contents)[n]) {
  return der::Input(contents, n);
}

constexpr RecognisedExtension kRecognised[] = {
    {oidOf(kSubjectKeyIdentifier), "subjectKeyIdentifier", "subject key identifier", false,
     checkValue<isValidSubjectKeyIdentifier>},
    {oidOf(kKeyUsage), "keyUsage", "key usage", true, checkValue<isValidKeyUsage>},
    {oidOf(kSubjectAltName), "subjectAltName", "subject alternative name", true, checkValue<isValidSubjectAltName>},
    {oidOf(kBasicConstraints), "basicConstraints", "basic constraints", true, checkValue<isValidBasicConstraints>},
    {oidOf(kNameConstraints), "nameConstraints", "name constraints", true, checkNameConstraints},
    {oidOf(kCrlDistributionPoints), "cRLDistributionPoints", "CRL distribution points", true,
     checkValue<isValidCrlDistributionPoints>},
    {oidOf(kCertificatePolicies), "certificatePolicies", "certificate policies", true,
     checkValue<isValidCertificatePolicies>},
    {oidOf(kPolicyMappings), "policyMappings", "policy mappings", true, checkValue<isValidPolicyMappings>},
    {oidOf(kAuthorityKeyIdentifier), "authorityKeyIdentifier", "authority key identifier", false,
     checkValue<isValidAuthorityKeyIdentifier>},
    {oidOf(kPolicyConstraints), "policyConstraints", "policy constraints", true, checkValue<isValidPolicyConstraints>},
    {oidOf(kExtendedKeyUsage), "extKeyUsage", "extended key usage", true, checkValue<isValidExtendedKeyUsage>},
    {oidOf(kInhibitAnyPolicy), "inhibitAnyPolicy", "inhibit anyPolicy", true, checkValue<isValidInhibitAnyPolicy>},
    {oidOf(kAuthorityInfoAccess), "authorityInfoAccess", "authority information access", false,
     checkValue<isValidAuthorityInfoAccess>},
};

// The recognised OIDs' last bytes differ, so the last byte picks the one
// record that may match and the whole OID is compared with that record's:
// another OID ending in the same byte stays unrecognised. The entry is 1 +
// the record's index, or 0 for none.
constexpr std::array<uint8_t, 256> makeByLastByte() {
  std::array<uint8_t, 256> byLastByte{};
  for (size_t i = 0; i < std::size(kRecognised); ++i) {
    byLastByte[kRecognised[i].oid.back()] = static_cast<uint8_t>(i + 1);
  }
  return byLastByte;
}

constexpr std::array<uint8_t, 256> kByLastByte = makeByLastByte();

constexpr bool lastBytesDiffer() {
  size_t used = 0;
  for (uint8_t entry : kByLastByte) used += entry != 0;
  return used == std::size(kRecognised);
}
static_assert(lastBytesDiffer());
static_assert(std::size(kRecognised) <= 32, "check() keeps the records seen in 32 bits");

// Nearly every extension's OID is id-ce's 2.5.29 and one arc below 128,
// written 06 03 55 1d XX; the entry for XX is 1 + the index of the record
// with that OID, or 0 for none.
constexpr std::array<uint8_t, 256> makeByIdCeArc() {
  std::array<uint8_t, 256> byArc{};
  for (size_t i = 0; i < std::size(kRecognised); ++i) {
    der::Input oid = kRecognised[i].oid;
    if (oid.size() == 3 && oid[0] == 0x55 && oid[1] == 0x1d) byArc[oid[2]] = static_cast<uint8_t>(i + 1);
  }
  return byArc;
}

constexpr std::array<uint8_t, 256> kByIdCeArc = makeByIdCeArc();

template <size_t n>
constexpr size_t indexOf(const uint8_t (&contents)[n]) {
  for (size_t i = 0; i < std::size(kRecognised); ++i) {
    if (kRecognised[i].oid.data() == contents) return i;
  }
  return std::size(kRecognised);
}

// The index in kRecognised of `oid`, all of it, or -1 when no record has it.
int recognisedIndex(der::Input oid) {
  if (oid.empty()) return -1;
  uint8_t entry = kByLastByte[oid.back()];
  if (entry == 0 || !(kRecognised[entry - 1].oid == oid)) return -1;
  return entry - 1;
}

constexpr int kBasicConstraintsIndex = static_cast<int>(indexOf(kBasicConstraints));
constexpr int kSubjectKeyIdentifierIndex = static_cast<int>(indexOf(kSubjectKeyIdentifier));
constexpr int kKeyUsageIndex = static_cast<int>(indexOf(kKeyUsage));
constexpr int kAuthorityKeyIdentifierIndex = static_cast<int>(indexOf(kAuthorityKeyIdentifier));
static_assert(std::max({kBasicConstraintsIndex, kSubjectKeyIdentifierIndex, kKeyUsageIndex,
                        kAuthorityKeyIdentifierIndex}) < static_cast<int>(std::size(kRecognised)));

template <size_t n>
bool startsWith(der::Input in, const uint8_t (&bytes)[n]) {
  return in.size() >= n && std::memcmp(in.data(), bytes, n) == 0;
}

// The identifier and length octets of an id-ce OID, then the first two
// octets of its contents, 2.5.29.
constexpr uint8_t kIdCeHeader[] = {der::kOid, 3, 0x55, 0x1d};

// The extnID when it is a recognised id-ce OID, read with its header in one
// comparison, and the index of its record; false, with nothing read, for
// anything else, which the reads then take one by one.
bool readIdCeOid(der::Parser& extension, der::Input& oid, int& index) {
  der::Input rest = extension.remaining();
  if (rest.size() < 5 || !startsWith(rest, kIdCeHeader)) return false;
  uint8_t entry = kByIdCeArc[rest[4]];
  if (entry == 0) return false;
  oid = rest.subspan(2, 3);
  index = entry - 1;
  extension = der::Parser(rest.skipFirst(5));
  return true;
}

// critical as nearly every extension writes it, absent or TRUE (01 01 FF),
// and the extnValue after it; false, with nothing read, for anything else.
bool readCommonCriticalAndValue(der::Parser& extension, bool& critical, der::Input& value) {
  static constexpr uint8_t kTrue[] = {der::kBoolean, 1, 0xff};
  der::Parser rest = extension;
  bool isCritical = startsWith(rest.remaining(), kTrue);
  if (isCritical) rest = der::Parser(rest.remaining().skipFirst(3));
  if (!rest.read(der::kOctetString, value)) return false;
  critical = isCritical;
  extension = rest;
  return true;
}

// A whole Extension in the form nearly every one takes, a recognised id-ce
// OID, critical absent or TRUE and the value, each length in its short form
// and each part filling what holds it:
//   30 L 06 03 55 1d XX [01 01 ff] 04 L2 <value>
// false, with nothing read, for anything else.
bool readCommonExtension(der::Parser& parser, der::Input& oid, int& index, bool& critical, der::Input& value) {
  der::Input rest = parser.remaining();
  const uint8_t* at = rest.data();
  if (rest.size() < 9 || at[0] != der::kSequence || at[1] >= 0x80 || at[1] > rest.size() - 2 ||
      std::memcmp(at + 2, kIdCeHeader, sizeof kIdCeHeader) != 0) {
    return false;
  }
  size_t end = 2 + size_t{at[1]};
  uint8_t entry = kByIdCeArc[at[6]];
  if (entry == 0 || end < 9) return false;
  size_t valueAt = 7;
  bool isCritical = at[7] == der::kBoolean;
  if (isCritical) {
    if (end < 12 || at[8] != 1 || at[9] != 0xff) return false;
    valueAt = 10;
  }
  if (at[valueAt] != der::kOctetString || at[valueAt + 1] >= 0x80 || valueAt + 2 + at[valueAt + 1] != end) return false;
  oid = rest.subspan(4, 3);
  index = entry - 1;
  critical = isCritical;
  value = rest.subspan(valueAt + 2, at[valueAt + 1]);
  parser = der::Parser(rest.skipFirst(end));
  return true;
}

bool lessBytes(der::Input a, der::Input b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

// The extensions no rule knows are few in real certificates, compared
// pairwise in place as they are read; a hostile one may carry millions, which
// are sorted instead.
class DuplicateFinder {
 public:
  // Whether `oid` repeats one added earlier, as far as can be told so far.
  bool addRepeats(der::Input oid) {
    if (count_ < kInline) {
      for (size_t i = 0; i < count_; ++i) {
        if (inline_.oids[i] == oid) return true;
      }
      inline_.oids[count_++] = oid;
      return false;
    }
    if (many_.empty()) many_.assign(inline_.oids, inline_.oids + kInline);
    many_.push_back(oid);
    return false;
  }

  bool anyRepeated() {
    if (many_.empty()) return false;
    std::sort(many_.begin(), many_.end(), lessBytes);
    return std::adjacent_find(many_.begin(), many_.end()) != many_.end();
  }

 private:
  static constexpr size_t kInline = 8;
  // Left unset until written: only the first count_ are ever read, so that
  // a certificate's walk does not clear them all first.
  union Slots {
    Slots() {}
    der::Input oids[kInline];
  } inline_;
  size_t count_ = 0;
  std::vector<der::Input> many_;
};

// An Extension read part by part: its OID, the index of its record or -1,
// its critical flag and its value.
bool readExtension(der::Parser& parser, der::Input& oid, int& index, bool& critical, der::Input& value,
                   Refusal& refusal) {
  // Extension ::= SEQUENCE {
  der::Parser extension;
  if (!parser.readSequence(extension)) return refusal.layout(parser, der::kSequence);
  //      extnID      OBJECT IDENTIFIER,
  if (!readIdCeOid(extension, oid, index)) {
    const der::Input atOid = extension.remaining();
    if (!extension.read(der::kOid, oid)) return refusal.layout(extension, der::kOid);
    // A recognised OID is well formed.
    index = recognisedIndex(oid);
    if (index < 0 && !der::isValidOid(oid)) return refusal.layout(der::Parser(atOid), der::kOid);
  }
  //      critical    BOOLEAN DEFAULT FALSE,
  //      extnValue   OCTET STRING }
  if (!readCommonCriticalAndValue(extension, critical, value)) {
    const der::Input atCritical = extension.remaining();
    der::Input contents;
    bool present = false;
    if (!extension.readOptional(der::kBoolean, contents, present)) return refusal.layout(extension, der::kBoolean);
    // FALSE written out breaks DER's DEFAULT rule, but issued certificates carry it.
    if (present && !der::parseBoolean(contents, critical)) {
      return refusal.layout(der::Parser(atCritical), der::kBoolean);
    }
    if (!extension.read(der::kOctetString, value)) return refusal.layout(extension, der::kOctetString);
  }
  if (extension.hasMore()) return refusal.layout(extension, 0);
  return true;
}

// Extensions ::= SEQUENCE SIZE (1..MAX) OF Extension
bool check(der::Input extensions, Refusal& refusal, bool& isCa) {
  der::Parser outer(extensions);
  der::Input list;
  if (!outer.read(der::kSequence, list)) return refusal.layout(outer, der::kSequence);
  if (outer.hasMore()) return refusal.layout(outer, 0);
  der::Parser parser(list);
  if (!parser.hasMore()) return refusal.layout(parser, der::kSequence);
  // Recognised extensions are told apart by their index, the others by their bytes.
  uint32_t seen = 0;
  DuplicateFinder unknown;
  bool ca = false;
  while (parser.hasMore()) {
    const uint8_t* start = parser.position();
    der::Input oid;
    int index = -1;
    bool critical = false;
    der::Input value;
    if (!readCommonExtension(parser, oid, index, critical, value) &&
        !readExtension(parser, oid, index, critical, value, refusal)) {
      return false;
    }

    if (index < 0) {
      if (unknown.addRepeats(oid)) return refusal.refuse(Refused::kExtensionRepeated, start, oid);
      continue;
    }
    const RecognisedExtension& known = kRecognised[index];
    uint32_t bit = uint32_t{1} << index;
    if ((seen & bit) != 0) {
      refusal.refuse(Refused::kExtensionRepeated, start, oid);
      return refusal.inField(known.name);
    }
    seen |= bit;
    if (critical && !known.mayBeCritical) {
      refusal.refuse(Refused::kExtensionCritical, start, oid);
      return refusal.inField(known.name);
    }
    // The short values every certificate carries are checked here, where
    // their reads inline; the rest through their records.
    Refused broken = Refused::kNothing;
    switch (index) {
      case kBasicConstraintsIndex:
        if (!readBasicConstraints(value, ca)) broken = Refused::kExtensionValue;
        break;
      case kSubjectKeyIdentifierIndex:
        broken = checkValue<isValidSubjectKeyIdentifier>(value);
        break;
      case kKeyUsageIndex:
        broken = checkValue<isValidKeyUsage>(value);
        break;
      case kAuthorityKeyIdentifierIndex:
        broken = checkValue<isValidAuthorityKeyIdentifier>(value);
        break;
      default:
        broken = known.check(value);
    }
    if (broken != Refused::kNothing) {
      refusal.refuse(broken, value.data(), oid);
      return refusal.inField(known.name);
    }
  }
  // Among many, the sort tells that some OID repeats, not which.
  if (unknown.anyRepeated()) return refusal.refuse(Refused::kExtensionRepeatedAmongMany, list.data());
  isCa = ca;
  return true;
}

}  // namespace

bool checkExtensions(der::Input extensions, Refusal& refusal) {
  bool unused = false;
  return check(extensions, refusal, unused);
}

bool checkExtensions(der::Input extensions, Refusal& refusal, bool& isCa) {
  return check(extensions, refusal, isCa);
}

bool checkExtensions(der::Input extensions) {
  Refusal unused;
  return checkExtensions(extensions, unused);
}

std::span<const RecognisedExtension> recognisedExtensions() { return kRecognised; }

const RecognisedExtension* findRecognisedExtension(der::Input oid) {
  int index = recognisedIndex(oid);
  return index < 0 ? nullptr : &kRecognised[index];
}

}  // namespace x509
