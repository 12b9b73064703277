#pragma once

// The reader of one PFX, shared by the files that hold its parts: the
// structure (pkcs12.cpp) and its protection, the MAC and the encrypted safes
// (protection.cpp). Only the layer's own files include it.

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "inspection/ber/ber.h"
#include "inspection/der/der_values.h"
#include "inspection/pkcs12/crypto.h"
#include "inspection/pkcs12/pkcs12.h"
#include "inspection/pkcs12/text.h"

namespace pkcs12 {

using ber::Element;
using ber::Input;
using ber::Parser;
using ber::Problem;

// The object identifiers' contents. PKCS#7 content types:
inline constexpr std::string_view kData = "\x2a\x86\x48\x86\xf7\x0d\x01\x07\x01";
inline constexpr std::string_view kSignedData = "\x2a\x86\x48\x86\xf7\x0d\x01\x07\x02";
inline constexpr std::string_view kEnvelopedData = "\x2a\x86\x48\x86\xf7\x0d\x01\x07\x03";
inline constexpr std::string_view kEncryptedData = "\x2a\x86\x48\x86\xf7\x0d\x01\x07\x06";
// Bag types, 1.2.840.113549.1.12.10.1.N: the prefix, then N.
inline constexpr std::string_view kBagTypePrefix = "\x2a\x86\x48\x86\xf7\x0d\x01\x0c\x0a\x01";
inline constexpr uint8_t kShroudedKeyBag = 2;
inline constexpr uint8_t kCertBag = 3;
inline constexpr uint8_t kSafeContentsBag = 6;
inline constexpr std::string_view kX509Certificate = "\x2a\x86\x48\x86\xf7\x0d\x01\x09\x16\x01";
inline constexpr std::string_view kFriendlyName = "\x2a\x86\x48\x86\xf7\x0d\x01\x09\x14";
// The legacy schemes, 1.2.840.113549.1.12.1.N.
inline constexpr std::string_view kLegacyPbePrefix = "\x2a\x86\x48\x86\xf7\x0d\x01\x0c\x01";
inline constexpr std::string_view kPbes2 = "\x2a\x86\x48\x86\xf7\x0d\x01\x05\x0d";
inline constexpr std::string_view kPbkdf2 = "\x2a\x86\x48\x86\xf7\x0d\x01\x05\x0c";
inline constexpr std::string_view kPbmac1 = "\x2a\x86\x48\x86\xf7\x0d\x01\x05\x0e";
inline constexpr std::string_view kDesEde3Cbc = "\x2a\x86\x48\x86\xf7\x0d\x03\x07";
inline constexpr std::string_view kAes128Cbc = "\x60\x86\x48\x01\x65\x03\x04\x01\x02";
inline constexpr std::string_view kAes192Cbc = "\x60\x86\x48\x01\x65\x03\x04\x01\x16";
inline constexpr std::string_view kAes256Cbc = "\x60\x86\x48\x01\x65\x03\x04\x01\x2a";

struct DigestName {
  std::string_view oid;      // the digest's own, as a MAC names it
  std::string_view hmacOid;  // HMAC over it, as PBKDF2's PRF names it
  Digest digest;
};
inline constexpr std::array<DigestName, 5> kDigests{{
    {"\x2b\x0e\x03\x02\x1a", "\x2a\x86\x48\x86\xf7\x0d\x02\x07", Digest::kSha1},
    {"\x60\x86\x48\x01\x65\x03\x04\x02\x04", "\x2a\x86\x48\x86\xf7\x0d\x02\x08", Digest::kSha224},
    {"\x60\x86\x48\x01\x65\x03\x04\x02\x01", "\x2a\x86\x48\x86\xf7\x0d\x02\x09", Digest::kSha256},
    {"\x60\x86\x48\x01\x65\x03\x04\x02\x02", "\x2a\x86\x48\x86\xf7\x0d\x02\x0a", Digest::kSha384},
    {"\x60\x86\x48\x01\x65\x03\x04\x02\x03", "\x2a\x86\x48\x86\xf7\x0d\x02\x0b", Digest::kSha512},
}};

// No tool writes a salt of more than 64 bytes; a larger one would only make
// each derivation hash more.
inline constexpr size_t kMaxSaltBytes = 1024;

inline constexpr der::Tag kExplicit0 = der::contextSpecificConstructed(0);
inline constexpr der::Tag kImplicit0Primitive = der::contextSpecificPrimitive(0);

inline bool isString(const Element& element, der::Tag primitive) {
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

class PfxReader {
 public:
  PfxReader(std::span<const uint8_t> file, const Passphrase& passphrase, Scratch& scratch, const Limits& limits)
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

}  // namespace pkcs12
