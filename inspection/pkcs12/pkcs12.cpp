#include "inspection/pkcs12/pkcs12.h"

#include <array>
#include <cstdint>
#include <limits>
#include <utility>

#include "inspection/ber/ber.h"
#include "inspection/der/der_values.h"
#include "inspection/pkcs12/crypto.h"
#include "inspection/pkcs12/text.h"

namespace pkcs12 {

namespace {

using ber::Element;
using ber::Input;
using ber::Parser;
using ber::Problem;

// The object identifiers' contents. PKCS#7 content types:
constexpr std::string_view kData = "\x2a\x86\x48\x86\xf7\x0d\x01\x07\x01";
constexpr std::string_view kSignedData = "\x2a\x86\x48\x86\xf7\x0d\x01\x07\x02";
constexpr std::string_view kEnvelopedData = "\x2a\x86\x48\x86\xf7\x0d\x01\x07\x03";
constexpr std::string_view kEncryptedData = "\x2a\x86\x48\x86\xf7\x0d\x01\x07\x06";
// Bag types, 1.2.840.113549.1.12.10.1.N: the prefix, then N.
constexpr std::string_view kBagTypePrefix = "\x2a\x86\x48\x86\xf7\x0d\x01\x0c\x0a\x01";
constexpr uint8_t kShroudedKeyBag = 2;
constexpr uint8_t kCertBag = 3;
constexpr uint8_t kSafeContentsBag = 6;
constexpr std::string_view kX509Certificate = "\x2a\x86\x48\x86\xf7\x0d\x01\x09\x16\x01";
constexpr std::string_view kFriendlyName = "\x2a\x86\x48\x86\xf7\x0d\x01\x09\x14";
// The legacy schemes, 1.2.840.113549.1.12.1.N.
constexpr std::string_view kLegacyPbePrefix = "\x2a\x86\x48\x86\xf7\x0d\x01\x0c\x01";
constexpr std::string_view kPbes2 = "\x2a\x86\x48\x86\xf7\x0d\x01\x05\x0d";
constexpr std::string_view kPbkdf2 = "\x2a\x86\x48\x86\xf7\x0d\x01\x05\x0c";
constexpr std::string_view kPbmac1 = "\x2a\x86\x48\x86\xf7\x0d\x01\x05\x0e";
constexpr std::string_view kDesEde3Cbc = "\x2a\x86\x48\x86\xf7\x0d\x03\x07";
constexpr std::string_view kAes128Cbc = "\x60\x86\x48\x01\x65\x03\x04\x01\x02";
constexpr std::string_view kAes192Cbc = "\x60\x86\x48\x01\x65\x03\x04\x01\x16";
constexpr std::string_view kAes256Cbc = "\x60\x86\x48\x01\x65\x03\x04\x01\x2a";

struct DigestName {
  std::string_view oid;      // the digest's own, as a MAC names it
  std::string_view hmacOid;  // HMAC over it, as PBKDF2's PRF names it
  Digest digest;
};
constexpr std::array<DigestName, 5> kDigests{{
    {"\x2b\x0e\x03\x02\x1a", "\x2a\x86\x48\x86\xf7\x0d\x02\x07", Digest::kSha1},
    {"\x60\x86\x48\x01\x65\x03\x04\x02\x04", "\x2a\x86\x48\x86\xf7\x0d\x02\x08", Digest::kSha224},
    {"\x60\x86\x48\x01\x65\x03\x04\x02\x01", "\x2a\x86\x48\x86\xf7\x0d\x02\x09", Digest::kSha256},
    {"\x60\x86\x48\x01\x65\x03\x04\x02\x02", "\x2a\x86\x48\x86\xf7\x0d\x02\x0a", Digest::kSha384},
    {"\x60\x86\x48\x01\x65\x03\x04\x02\x03", "\x2a\x86\x48\x86\xf7\x0d\x02\x0b", Digest::kSha512},
}};

// No tool writes a salt of more than 64 bytes; a larger one would only make
// each derivation hash more.
constexpr size_t kMaxSaltBytes = 1024;

constexpr der::Tag kExplicit0 = der::contextSpecificConstructed(0);
constexpr der::Tag kImplicit0Primitive = der::contextSpecificPrimitive(0);

bool isString(const Element& element, der::Tag primitive) {
  return element.tag == primitive || element.tag == (primitive | der::kConstructed);
}

// An encryption scheme and its parameters, as an encrypted safe names them.
struct Encryption {
  bool pbes2 = false;
  Cipher cipher = Cipher::kAes256;
  Digest digest = Digest::kSha1;  // the legacy derivation's hash, or PBKDF2's PRF
  Input salt;
  uint32_t iterations = 0;
  Input iv;  // PBES2 only; the legacy schemes derive theirs
};

struct Safe {
  bool encrypted = false;
  Element content;  // the OCTET STRING, or the encryptedContent
  size_t depth = 0;
  Encryption encryption;
};

struct Mac {
  Digest digest = Digest::kSha1;
  Input expected;
  Input salt;
  uint32_t iterations = 1;
};

bool isSequence(const std::vector<uint8_t>& bytes, size_t depth) {
  Parser parser(Input(bytes.data(), bytes.size()), depth);
  Element element;
  return parser.read(der::kSequence, element) && !parser.hasMore();
}

std::string counted(size_t count, std::string_view noun) {
  return groupedNumber(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

class Reader {
 public:
  Reader(std::span<const uint8_t> file, const Passphrase& passphrase, Scratch& scratch, const Limits& limits)
      : file_(file), passphrase_(passphrase), scratch_(scratch), limits_(limits) {}

  ContainerReading run() {
    ContainerReading reading;
    if (!read()) {
      reading.error = std::move(error_);
      return reading;
    }
    reading.certificates = std::move(certificates_);
    return reading;
  }

 private:
  [[nodiscard]] bool refuse(std::string sentence) {
    if (error_.empty()) error_ = std::move(sentence);
    return false;
  }
  [[nodiscard]] bool damaged(std::string_view where, Problem problem) {
    return refuse("the keystore is damaged: " + std::string(where) + " " + ber::phrase(problem));
  }

  // A string element's value, joined into a scratch buffer when it is
  // constructed, within the scratch budget.
  [[nodiscard]] bool stringOf(const Element& element, size_t depth, std::string_view where, Input& value) {
    if (!element.constructed()) {
      value = element.contents;
      return true;
    }
    size_t length = 0;
    if (Problem problem = ber::stringLength(element, depth, length); problem != Problem::kNone) {
      return damaged(where, problem);
    }
    if (!reserveScratch(length)) return false;
    std::vector<uint8_t>& joined = scratch_.buffers.emplace_back();
    if (Problem problem = ber::stringValue(element, depth, joined, value); problem != Problem::kNone) {
      return damaged(where, problem);
    }
    return true;
  }

  [[nodiscard]] bool reserveScratch(size_t length) {
    if (length > limits_.maxScratchBytes - scratchBytes_) {
      return refuse("the keystore's decrypted and joined contents come to more than " +
                    groupedNumber(limits_.maxScratchBytes) + " bytes");
    }
    scratchBytes_ += length;
    return true;
  }

  // A positive INTEGER's value, saturating at the largest uint64_t.
  [[nodiscard]] static bool unsignedValue(const Element& element, uint64_t& value) {
    bool negative = false;
    if (element.tag != der::kInteger || !der::isValidInteger(element.contents, negative) || negative) return false;
    uint64_t result = 0;
    for (uint8_t octet : element.contents) {
      if (result > (std::numeric_limits<uint64_t>::max() >> 8)) {
        result = std::numeric_limits<uint64_t>::max();
        break;
      }
      result = (result << 8) | octet;
    }
    value = result;
    return true;
  }

  [[nodiscard]] bool iterationsOf(const Element& element, uint32_t& iterations) {
    uint64_t value = 0;
    if (!unsignedValue(element, value) || value == 0) {
      return refuse("the keystore is damaged: a key derivation's iteration count is not a positive INTEGER");
    }
    if (value > limits_.maxIterations) {
      return refuse("the key derivation asks for " + groupedNumber(value) + " iterations, more than " +
                    groupedNumber(limits_.maxIterations));
    }
    iterations = static_cast<uint32_t>(value);
    return true;
  }

  [[nodiscard]] bool saltOf(const Element& element, size_t depth, Input& salt) {
    if (!isString(element, der::kOctetString)) return damaged("a key derivation's salt", Problem::kWrongTag);
    if (!stringOf(element, depth, "a key derivation's salt", salt)) return false;
    if (salt.size() > kMaxSaltBytes) {
      return refuse("a key derivation's salt is " + groupedNumber(salt.size()) + " bytes, more than " +
                    groupedNumber(kMaxSaltBytes));
    }
    return true;
  }

  [[nodiscard]] bool overspent() {
    return refuse("the key derivations of this keystore ask for more than " +
                  groupedNumber(limits_.maxTotalIterations) + " iterations in all");
  }

  // Counts a derivation's hash iterations against the file's budget, before
  // it runs.
  [[nodiscard]] bool spend(uint64_t iterations) {
    if (iterations > limits_.maxTotalIterations - spent_) return overspent();
    spent_ += iterations;
    return true;
  }

  [[nodiscard]] bool read();
  [[nodiscard]] bool readMac(Parser& pfx, Mac& mac);
  [[nodiscard]] bool readSafes(Input authenticatedSafe, size_t depth);
  [[nodiscard]] bool readEncryptedData(Parser& content, Safe& safe);
  [[nodiscard]] bool readEncryption(Parser& info, Encryption& encryption);
  [[nodiscard]] bool readPbes2(Parser& parameters, Encryption& encryption);
  [[nodiscard]] bool verifyMac(const Mac& mac, Input authenticatedSafe);
  [[nodiscard]] bool decrypt(const Safe& safe, Input ciphertext, std::vector<uint8_t>& plain);
  [[nodiscard]] DecryptResult decryptWith(const Encryption& encryption, std::span<const uint8_t> password,
                                          Input ciphertext, std::vector<uint8_t>& plain);
  [[nodiscard]] bool readSafeContents(Input contents, size_t depth);
  [[nodiscard]] bool readCertBag(Parser& bagValue, Parser* attributes);

  std::span<const uint8_t> file_;
  const Passphrase& passphrase_;
  Scratch& scratch_;
  const Limits& limits_;
  std::string error_;
  std::vector<ContainedCertificate> certificates_;
  std::vector<Safe> safes_;
  size_t bags_ = 0;
  size_t keyBags_ = 0;
  size_t scratchBytes_ = 0;
  uint64_t spent_ = 0;
  uint64_t safeIterations_ = 0;
  // The forms of the passphrase that the legacy derivation and the MAC may
  // hash: one, or the empty passphrase's two. Once the MAC verifies, or a
  // safe decrypts, only that form is tried.
  std::vector<SecretBytes> legacyPasswords_;
  bool legacyChosen_ = false;
  bool macVerified_ = false;
};

bool Reader::read() {
  if (file_.size() > limits_.maxFileBytes) {
    return refuse("the file is " + groupedNumber(file_.size()) + " bytes, more than " +
                  groupedNumber(limits_.maxFileBytes));
  }
  if (file_.empty()) return refuse("the file is empty");
  const std::string_view start(reinterpret_cast<const char*>(file_.data()), std::min<size_t>(file_.size(), 64));
  if (start.find("-----BEGIN") != std::string_view::npos) {
    return refuse("the file is PEM text, not a binary PKCS#12 keystore");
  }

  Parser top{Input(file_)};
  Element pfxElement;
  if (!top.read(der::kSequence, pfxElement)) {
    switch (top.problem()) {
      case Problem::kTruncated:
      case Problem::kNoEndOfContents:
        return refuse("truncated: the file ends inside the keystore (the PFX), before the end its length gives");
      case Problem::kWrongTag:
        return refuse("the file is not a PKCS#12 keystore: it does not start with a SEQUENCE");
      default: return damaged("the PFX", top.problem());
    }
  }
  if (top.hasMore()) {
    return refuse("the file has " + groupedNumber(top.remaining().size()) + " bytes after the keystore's end");
  }
  Parser pfx;
  if (!top.enter(pfxElement, pfx)) return damaged("the PFX", top.problem());

  Element version;
  uint64_t versionValue = 0;
  if (!pfx.read(der::kInteger, version)) {
    if (pfx.problem() == Problem::kWrongTag) {
      return refuse("the file is not a PKCS#12 keystore: its SEQUENCE does not start with a version");
    }
    return damaged("the PFX's version", pfx.problem());
  }
  if (!unsignedValue(version, versionValue) || versionValue != 3) {
    return refuse("the file is not a PKCS#12 keystore of version 3 (the PFX's version is not 3)");
  }

  // authSafe: a ContentInfo of type data, whose OCTET STRING holds the
  // AuthenticatedSafe (signedData would be public-key integrity mode).
  Parser contentInfo;
  Element contentType;
  if (!pfx.enter(der::kSequence, contentInfo) || !contentInfo.read(der::kOid, contentType)) {
    return damaged("the PFX's authSafe", contentInfo.problem() != Problem::kNone ? contentInfo.problem()
                                                                                  : pfx.problem());
  }
  if (contentType.contents.text() == kSignedData) {
    return refuse("the keystore is in public-key integrity mode (signedData), which this reader does not verify");
  }
  if (contentType.contents.text() != kData) {
    return refuse("the keystore's authSafe holds " + dottedOid(contentType.contents) + ", not data");
  }
  Parser explicitContent;
  Element authSafeElement;
  if (!contentInfo.enter(kExplicit0, explicitContent) || !explicitContent.read(authSafeElement)) {
    return damaged("the PFX's authSafe", explicitContent.problem() != Problem::kNone ? explicitContent.problem()
                                                                                      : contentInfo.problem());
  }
  if (!isString(authSafeElement, der::kOctetString)) return damaged("the PFX's authSafe", Problem::kWrongTag);
  Input authenticatedSafe;
  if (!stringOf(authSafeElement, explicitContent.depth(), "the PFX's authSafe", authenticatedSafe)) return false;

  Mac mac;
  bool hasMac = false;
  if (pfx.hasMore()) {
    if (!readMac(pfx, mac)) return false;
    hasMac = true;
  }
  if (pfx.hasMore()) return damaged("the PFX", Problem::kWrongTag);

  // Every safe and its scheme first, so that a file is refused for its
  // counts before any key is derived.
  if (!readSafes(authenticatedSafe, explicitContent.depth() + 1)) return false;
  if ((hasMac ? mac.iterations : 0) + safeIterations_ > limits_.maxTotalIterations) return overspent();

  if (passphrase_.bytes.empty()) {
    legacyPasswords_.push_back(bmpPassword({}));
    legacyPasswords_.emplace_back();
  } else {
    legacyPasswords_.push_back(bmpPassword(passphrase_.bytes));
  }
  if (hasMac && !verifyMac(mac, authenticatedSafe)) return false;

  for (const Safe& safe : safes_) {
    Input contents;
    if (!stringOf(safe.content, safe.depth, safe.encrypted ? "an encrypted safe" : "a safe", contents)) return false;
    if (safe.encrypted) {
      if (!reserveScratch(contents.size())) return false;
      std::vector<uint8_t>& plain = scratch_.buffers.emplace_back();
      if (!decrypt(safe, contents, plain)) return false;
      contents = Input(plain.data(), plain.size());
    }
    if (!readSafeContents(contents, safe.depth + 1)) return false;
  }
  if (certificates_.empty()) {
    return refuse("the keystore holds no certificate, only " + counted(bags_, "other bag") + " (" +
                  counted(keyBags_, "key") + ")");
  }
  return true;
}

bool Reader::readMac(Parser& pfx, Mac& mac) {
  // MacData ::= SEQUENCE { mac DigestInfo, macSalt OCTET STRING, iterations INTEGER DEFAULT 1 }
  Parser macData;
  Parser digestInfo;
  Parser algorithm;
  Element oid;
  if (!pfx.enter(der::kSequence, macData)) return damaged("the MAC", pfx.problem());
  if (!macData.enter(der::kSequence, digestInfo)) return damaged("the MAC", macData.problem());
  if (!digestInfo.enter(der::kSequence, algorithm) || !algorithm.read(der::kOid, oid)) {
    return damaged("the MAC's algorithm", algorithm.problem() != Problem::kNone ? algorithm.problem()
                                                                                 : digestInfo.problem());
  }
  const DigestName* name = nullptr;
  for (const DigestName& candidate : kDigests) {
    if (oid.contents.text() == candidate.oid) name = &candidate;
  }
  if (name == nullptr) {
    if (oid.contents.text() == kPbmac1) {
      return refuse("the keystore's MAC is PBMAC1, which this reader does not verify");
    }
    return refuse("the keystore's MAC uses the digest " + dottedOid(oid.contents) + ", which this reader does not know");
  }
  mac.digest = name->digest;
  Element digest;
  if (!digestInfo.read(der::kOctetString, digest)) return damaged("the MAC's digest", digestInfo.problem());
  if (digest.contents.size() != digestSize(mac.digest)) {
    return refuse("the keystore is damaged: the MAC's digest is " + groupedNumber(digest.contents.size()) +
                  " bytes, not the " + groupedNumber(digestSize(mac.digest)) + " of its algorithm");
  }
  mac.expected = digest.contents;
  Element salt;
  if (!macData.read(salt)) return damaged("the MAC's salt", macData.problem());
  if (!saltOf(salt, macData.depth(), mac.salt)) return false;
  mac.iterations = 1;
  if (macData.hasMore()) {
    Element iterations;
    if (!macData.read(der::kInteger, iterations)) return damaged("the MAC's iteration count", macData.problem());
    if (!iterationsOf(iterations, mac.iterations)) return false;
  }
  return true;
}

bool Reader::readSafes(Input authenticatedSafe, size_t depth) {
  // AuthenticatedSafe ::= SEQUENCE OF ContentInfo
  Parser outer(authenticatedSafe, depth);
  Parser list;
  if (!outer.enter(der::kSequence, list)) return damaged("the AuthenticatedSafe", outer.problem());
  if (outer.hasMore()) return damaged("the AuthenticatedSafe", Problem::kWrongTag);
  uint64_t iterations = 0;
  while (list.hasMore()) {
    if (safes_.size() == limits_.maxBags) {
      return refuse("the keystore has more than " + groupedNumber(limits_.maxBags) + " safes");
    }
    Parser contentInfo;
    Element type;
    if (!list.enter(der::kSequence, contentInfo) || !contentInfo.read(der::kOid, type)) {
      return damaged("a safe of the AuthenticatedSafe",
                     contentInfo.problem() != Problem::kNone ? contentInfo.problem() : list.problem());
    }
    Parser content;
    if (!contentInfo.enter(kExplicit0, content)) return damaged("a safe", contentInfo.problem());
    Safe safe;
    if (type.contents.text() == kData) {
      if (!content.read(safe.content) || !isString(safe.content, der::kOctetString)) {
        return damaged("a safe", content.problem() != Problem::kNone ? content.problem() : Problem::kWrongTag);
      }
      safe.depth = content.depth();
    } else if (type.contents.text() == kEncryptedData) {
      if (!readEncryptedData(content, safe)) return false;
      iterations += safe.encryption.iterations;
    } else if (type.contents.text() == kEnvelopedData) {
      return refuse("a safe is enveloped for a recipient's private key (envelopedData), which this reader does "
                    "not open");
    } else {
      return refuse("a safe holds " + dottedOid(type.contents) + ", which is neither data nor encryptedData");
    }
    safes_.push_back(safe);
  }
  safeIterations_ = iterations;
  return true;
}

bool Reader::readEncryptedData(Parser& content, Safe& safe) {
  // EncryptedData ::= SEQUENCE { version, EncryptedContentInfo ::= SEQUENCE {
  //   contentType, contentEncryptionAlgorithm, encryptedContent [0] IMPLICIT OCTET STRING OPTIONAL } }
  Parser encryptedData;
  Parser info;
  Element version;
  Element type;
  if (!content.enter(der::kSequence, encryptedData) || !encryptedData.read(der::kInteger, version) ||
      !encryptedData.enter(der::kSequence, info) || !info.read(der::kOid, type)) {
    Problem problem = content.problem();
    if (encryptedData.problem() != Problem::kNone) problem = encryptedData.problem();
    if (info.problem() != Problem::kNone) problem = info.problem();
    return damaged("an encrypted safe", problem);
  }
  if (type.contents.text() != kData) {
    return refuse("an encrypted safe holds " + dottedOid(type.contents) + ", not data");
  }
  if (!readEncryption(info, safe.encryption)) return false;
  Element encrypted;
  if (!info.read(encrypted) || !isString(encrypted, kImplicit0Primitive)) {
    if (info.problem() == Problem::kMissing) return refuse("an encrypted safe has no encrypted content");
    return damaged("an encrypted safe's content",
                   info.problem() != Problem::kNone ? info.problem() : Problem::kWrongTag);
  }
  safe.encrypted = true;
  safe.content = encrypted;
  safe.depth = info.depth();
  return true;
}

bool Reader::readEncryption(Parser& info, Encryption& encryption) {
  Parser algorithm;
  Element oid;
  if (!info.enter(der::kSequence, algorithm) || !algorithm.read(der::kOid, oid)) {
    return damaged("an encrypted safe's algorithm",
                   algorithm.problem() != Problem::kNone ? algorithm.problem() : info.problem());
  }
  Parser parameters;
  const std::string_view name = oid.contents.text();
  if (name == kPbes2) {
    if (!algorithm.enter(der::kSequence, parameters)) return damaged("the PBES2 parameters", algorithm.problem());
    return readPbes2(parameters, encryption);
  }
  if (name.size() == kLegacyPbePrefix.size() + 1 && name.starts_with(kLegacyPbePrefix)) {
    switch (name.back()) {
      case 3: encryption.cipher = Cipher::kDesEde3; break;
      case 4: encryption.cipher = Cipher::kDesEde2; break;
      case 5: encryption.cipher = Cipher::kRc2With128BitKey; break;
      case 6: encryption.cipher = Cipher::kRc2With40BitKey; break;
      default:
        return refuse("an encrypted safe uses pbeWithSHAAnd128BitRC4 or 40BitRC4 (" + dottedOid(oid.contents) +
                      "), which this reader does not decrypt");
    }
    // pkcs-12PbeParams ::= SEQUENCE { salt OCTET STRING, iterations INTEGER }
    Element salt;
    Element iterations;
    if (!algorithm.enter(der::kSequence, parameters) || !parameters.read(salt) ||
        !parameters.read(der::kInteger, iterations)) {
      return damaged("an encrypted safe's parameters",
                     parameters.problem() != Problem::kNone ? parameters.problem() : algorithm.problem());
    }
    encryption.pbes2 = false;
    encryption.digest = Digest::kSha1;
    return saltOf(salt, parameters.depth(), encryption.salt) && iterationsOf(iterations, encryption.iterations);
  }
  return refuse("an encrypted safe uses the algorithm " + dottedOid(oid.contents) +
                ", which this reader does not decrypt");
}

bool Reader::readPbes2(Parser& parameters, Encryption& encryption) {
  // PBES2-params ::= SEQUENCE { keyDerivationFunc AlgorithmIdentifier, encryptionScheme AlgorithmIdentifier }
  // PBKDF2-params ::= SEQUENCE { salt OCTET STRING, iterationCount INTEGER, keyLength INTEGER OPTIONAL,
  //   prf AlgorithmIdentifier DEFAULT hmacWithSHA1 }
  Parser kdf;
  Element kdfOid;
  Parser kdfParameters;
  Element salt;
  Element iterations;
  if (!parameters.enter(der::kSequence, kdf) || !kdf.read(der::kOid, kdfOid)) {
    return damaged("the PBES2 key derivation", kdf.problem() != Problem::kNone ? kdf.problem() : parameters.problem());
  }
  if (kdfOid.contents.text() != kPbkdf2) {
    return refuse("an encrypted safe derives its key with " + dottedOid(kdfOid.contents) + ", not PBKDF2");
  }
  if (!kdf.enter(der::kSequence, kdfParameters) || !kdfParameters.read(salt) ||
      !kdfParameters.read(der::kInteger, iterations)) {
    return damaged("the PBKDF2 parameters",
                   kdfParameters.problem() != Problem::kNone ? kdfParameters.problem() : kdf.problem());
  }
  if (!saltOf(salt, kdfParameters.depth(), encryption.salt) || !iterationsOf(iterations, encryption.iterations)) {
    return false;
  }
  Element keyLength;
  bool hasKeyLength = false;
  if (!kdfParameters.readOptional(der::kInteger, keyLength, hasKeyLength)) {
    return damaged("the PBKDF2 parameters", kdfParameters.problem());
  }
  encryption.digest = Digest::kSha1;
  if (kdfParameters.hasMore()) {
    Parser prf;
    Element prfOid;
    if (!kdfParameters.enter(der::kSequence, prf) || !prf.read(der::kOid, prfOid)) {
      return damaged("the PBKDF2 PRF", prf.problem() != Problem::kNone ? prf.problem() : kdfParameters.problem());
    }
    const DigestName* name = nullptr;
    for (const DigestName& candidate : kDigests) {
      if (prfOid.contents.text() == candidate.hmacOid) name = &candidate;
    }
    if (name == nullptr) {
      return refuse("an encrypted safe derives its key with the PRF " + dottedOid(prfOid.contents) +
                    ", which this reader does not know");
    }
    encryption.digest = name->digest;
  }

  Parser scheme;
  Element schemeOid;
  Element iv;
  if (!parameters.enter(der::kSequence, scheme) || !scheme.read(der::kOid, schemeOid)) {
    return damaged("the PBES2 cipher", scheme.problem() != Problem::kNone ? scheme.problem() : parameters.problem());
  }
  const std::string_view cipher = schemeOid.contents.text();
  if (cipher == kAes128Cbc) {
    encryption.cipher = Cipher::kAes128;
  } else if (cipher == kAes192Cbc) {
    encryption.cipher = Cipher::kAes192;
  } else if (cipher == kAes256Cbc) {
    encryption.cipher = Cipher::kAes256;
  } else if (cipher == kDesEde3Cbc) {
    encryption.cipher = Cipher::kDesEde3;
  } else {
    return refuse("an encrypted safe uses the cipher " + dottedOid(schemeOid.contents) +
                  ", which this reader does not decrypt");
  }
  if (!scheme.read(der::kOctetString, iv) || iv.contents.size() != blockSize(encryption.cipher)) {
    return refuse("the keystore is damaged: the PBES2 cipher's IV is not one block");
  }
  uint64_t length = 0;
  if (hasKeyLength && (!unsignedValue(keyLength, length) || length != keySize(encryption.cipher))) {
    return refuse("the keystore is damaged: PBKDF2's key length is not its cipher's");
  }
  encryption.pbes2 = true;
  encryption.iv = iv.contents;
  return true;
}

bool Reader::verifyMac(const Mac& mac, Input authenticatedSafe) {
  const size_t size = digestSize(mac.digest);
  SecretBytes key(size);
  std::array<uint8_t, 64> computed{};
  for (size_t i = 0; i < legacyPasswords_.size(); ++i) {
    if (!spend(mac.iterations)) return false;
    pkcs12DeriveKey(mac.digest, 3, legacyPasswords_[i].span(), mac.salt.span(), mac.iterations, key.span());
    computeHmac(mac.digest, key.span(), authenticatedSafe.span(), std::span(computed.data(), size));
    if (equalInConstantTime(std::span(computed.data(), size), mac.expected.span())) {
      // Only the form that verified opens the safes.
      if (i != 0) std::swap(legacyPasswords_[0], legacyPasswords_[i]);
      legacyPasswords_.resize(1);
      legacyChosen_ = true;
      macVerified_ = true;
      return true;
    }
  }
  return refuse(std::string(kWrongPassphrase) + (passphrase_.given ? "" : std::string(kNoPassphraseGiven)));
}

DecryptResult Reader::decryptWith(const Encryption& encryption, std::span<const uint8_t> password,
                                  Input ciphertext, std::vector<uint8_t>& plain) {
  const size_t keyLength = keySize(encryption.cipher);
  SecretBytes key(keyLength);
  if (encryption.pbes2) {
    derivePbkdf2(encryption.digest, password, encryption.salt.span(), encryption.iterations, key.span());
    return cbcDecrypt(encryption.cipher, key.span(), encryption.iv.span(), ciphertext.span(), plain);
  }
  SecretBytes iv(blockSize(encryption.cipher));
  pkcs12DeriveKey(encryption.digest, 1, password, encryption.salt.span(), encryption.iterations, key.span());
  pkcs12DeriveKey(encryption.digest, 2, password, encryption.salt.span(), encryption.iterations, iv.span());
  return cbcDecrypt(encryption.cipher, key.span(), iv.span(), ciphertext.span(), plain);
}

bool Reader::decrypt(const Safe& safe, Input ciphertext, std::vector<uint8_t>& plain) {
  const Encryption& encryption = safe.encryption;
  const size_t hashSize = digestSize(encryption.digest);
  const uint64_t blocks = (keySize(encryption.cipher) + hashSize - 1) / hashSize;
  DecryptResult result = DecryptResult::kPaddingWrong;
  if (encryption.pbes2) {
    // PBKDF2 takes the passphrase's bytes as they are; its empty form is one.
    if (!spend(blocks * encryption.iterations)) return false;
    result = decryptWith(encryption, passphrase_.bytes, ciphertext, plain);
  } else {
    for (size_t i = 0; i < legacyPasswords_.size(); ++i) {
      if (!spend((blocks + 1) * encryption.iterations)) return false;
      result = decryptWith(encryption, legacyPasswords_[i].span(), ciphertext, plain);
      // Without a MAC to choose between the empty passphrase's two forms,
      // a wrong one's padding comes out right once in a few hundred keys:
      // the plaintext must also be a SafeContents.
      if (result == DecryptResult::kDone && i + 1 < legacyPasswords_.size() && !isSequence(plain, safe.depth)) {
        result = DecryptResult::kPaddingWrong;
      }
      if (result == DecryptResult::kDone && !legacyChosen_) {
        if (i != 0) std::swap(legacyPasswords_[0], legacyPasswords_[i]);
        legacyPasswords_.resize(1);
        legacyChosen_ = true;
      }
      if (result != DecryptResult::kPaddingWrong) break;
    }
  }
  switch (result) {
    case DecryptResult::kDone: return true;
    case DecryptResult::kNotWholeBlocks:
      return refuse("the keystore is damaged: an encrypted safe is not a whole number of cipher blocks");
    case DecryptResult::kWeakKey: return refuse("an encrypted safe's derived key is a weak DES key");
    case DecryptResult::kPaddingWrong: break;
  }
  if (macVerified_) {
    return refuse("the keystore is damaged: an encrypted safe does not decrypt (bad padding) though the MAC "
                  "verifies");
  }
  return refuse(std::string(kBadPadding));
}

bool Reader::readSafeContents(Input contents, size_t depth) {
  // SafeContents ::= SEQUENCE OF SafeBag; a safeContentsBag nests another,
  // so the open ones are kept on a stack as deep as the BER depth allows.
  std::array<Parser, ber::kMaxDepth> open;
  size_t count = 0;
  {
    Parser outer(contents, depth);
    if (!outer.enter(der::kSequence, open[0])) {
      if (!macVerified_ && legacyChosen_) {
        return refuse("wrong passphrase or a damaged keystore: a safe decrypts to something that is not a "
                      "SafeContents, and the keystore has no MAC to tell which");
      }
      return damaged("a SafeContents", outer.problem());
    }
    if (outer.hasMore()) return damaged("a SafeContents", Problem::kWrongTag);
    count = 1;
  }
  while (count > 0) {
    Parser& safe = open[count - 1];
    if (!safe.hasMore()) {
      --count;
      continue;
    }
    if (bags_ == limits_.maxBags) {
      return refuse("the keystore has more than " + groupedNumber(limits_.maxBags) + " bags");
    }
    ++bags_;
    // SafeBag ::= SEQUENCE { bagId OID, bagValue [0] EXPLICIT, bagAttributes SET OF PKCS12Attribute OPTIONAL }
    Parser bag;
    Element bagId;
    Parser bagValue;
    if (!safe.enter(der::kSequence, bag) || !bag.read(der::kOid, bagId) || !bag.enter(kExplicit0, bagValue)) {
      return damaged("a SafeBag", bag.problem() != Problem::kNone ? bag.problem() : safe.problem());
    }
    Parser attributes;
    bool hasAttributes = false;
    if (bag.hasMore()) {
      if (!bag.enter(der::kSet, attributes)) return damaged("a SafeBag's attributes", bag.problem());
      hasAttributes = true;
    }
    const std::string_view id = bagId.contents.text();
    const bool known = id.size() == kBagTypePrefix.size() + 1 && id.starts_with(kBagTypePrefix);
    const uint8_t type = known ? static_cast<uint8_t>(id.back()) : 0;
    if (type == kShroudedKeyBag || type == 1) ++keyBags_;
    if (type == kCertBag) {
      if (!readCertBag(bagValue, hasAttributes ? &attributes : nullptr)) return false;
    } else if (type == kSafeContentsBag) {
      if (count == open.size()) return damaged("a safeContentsBag", Problem::kTooDeep);
      Parser nested;
      if (!bagValue.enter(der::kSequence, nested)) return damaged("a safeContentsBag", bagValue.problem());
      open[count++] = nested;
    }
  }
  return true;
}

bool Reader::readCertBag(Parser& bagValue, Parser* attributes) {
  // CertBag ::= SEQUENCE { certId OID, certValue [0] EXPLICIT OCTET STRING }
  Parser certBag;
  Element certId;
  Parser value;
  Element certificate;
  if (!bagValue.enter(der::kSequence, certBag) || !certBag.read(der::kOid, certId) ||
      !certBag.enter(kExplicit0, value) || !value.read(certificate)) {
    Problem problem = bagValue.problem();
    if (certBag.problem() != Problem::kNone) problem = certBag.problem();
    if (value.problem() != Problem::kNone) problem = value.problem();
    return damaged("a certificate bag", problem);
  }
  // Other certificate types (SDSI) are not X.509 and have no notAfter.
  if (certId.contents.text() != kX509Certificate) return true;
  if (!isString(certificate, der::kOctetString)) return damaged("a certificate bag", Problem::kWrongTag);
  ContainedCertificate found;
  Input der;
  if (!stringOf(certificate, value.depth(), "a certificate bag", der)) return false;
  found.der = der.span();
  // PKCS12Attribute ::= SEQUENCE { attrId OID, attrValues SET OF ANY }
  while (attributes != nullptr && attributes->hasMore()) {
    Parser attribute;
    Element attributeId;
    Parser values;
    if (!attributes->enter(der::kSequence, attribute) || !attribute.read(der::kOid, attributeId) ||
        !attribute.enter(der::kSet, values)) {
      return damaged("a bag attribute", attribute.problem() != Problem::kNone ? attribute.problem()
                                                                               : attributes->problem());
    }
    if (attributeId.contents.text() != kFriendlyName || !found.name.empty()) continue;
    Element name;
    if (!values.read(name) || !isString(name, der::kBmpString)) {
      return damaged("a friendlyName", values.problem() != Problem::kNone ? values.problem() : Problem::kWrongTag);
    }
    Input text;
    if (!stringOf(name, values.depth(), "a friendlyName", text)) return false;
    found.name = utf8FromBmp(text);
  }
  certificates_.push_back(std::move(found));
  return true;
}

}  // namespace

ContainerReading readPkcs12(std::span<const uint8_t> file, const Passphrase& passphrase, Scratch& scratch,
                            const Limits& limits) {
  return Reader(file, passphrase, scratch, limits).run();
}

}  // namespace pkcs12
