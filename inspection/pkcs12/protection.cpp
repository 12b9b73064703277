// The protection of a PFX: its MAC, verified with each form the passphrase
// may take, and its encrypted safes, decrypted by the scheme each names.
#include "inspection/pkcs12/reader.h"

namespace pkcs12 {

namespace {

// True when the bytes are exactly one SEQUENCE with nothing after it; what lies inside is not
// examined. decrypt uses it to tell a real plaintext from one whose padding came out right by
// chance.
bool isSequence(const std::vector<uint8_t>& bytes, size_t depth) {
  Parser parser(Input(bytes.data(), bytes.size()), depth);
  Element element;
  return parser.read(der::kSequence, element) && !parser.hasMore();
}

}  // namespace

// Fills mac from MacData without verifying anything; verifyMac does that later with the digest,
// salt and count gathered here. A false return has already recorded its sentence through refuse or
// damaged, so callers just pass it on.
bool PfxReader::readMac(Parser& pfx, Mac& mac) {
  // MacData ::= SEQUENCE { mac DigestInfo, macSalt OCTET STRING, iterations INTEGER DEFAULT 1 }
  Parser macData;
  Parser digestInfo;
  Parser algorithm;
  Element oid;
  if (!pfx.enter(der::kSequence, macData)) return damaged("the MAC", pfx.problem());
  if (!macData.enter(der::kSequence, digestInfo)) return damaged("the MAC", macData.problem());
  if (!digestInfo.enter(der::kSequence, algorithm) || !algorithm.read(der::kOid, oid)) {
    // When the OID fails to read, the inner parser holds the problem; when the SEQUENCE could not
    // be entered at all, the inner one has none and digestInfo's is reported. The same choice is
    // made wherever an enter and a read share a condition.
    return damaged("the MAC's algorithm", algorithm.problem() != Problem::kNone ? algorithm.problem()
                                                                                 : digestInfo.problem());
  }
  const DigestName* name = nullptr;
  // A MAC is matched on the digest's own OID, while readPbes2 matches the same table on hmacOid.
  // The OIDs in the table are distinct, so running on after a match cannot change the result.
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
  // verifyMac compares exactly digestSize bytes with this value, so the lengths must agree
  // beforehand: 20 bytes under SHA-256, which gives 32, are refused here.
  if (digest.contents.size() != digestSize(mac.digest)) {
    return refuse("the keystore is damaged: the MAC's digest is " + groupedNumber(digest.contents.size()) +
                  " bytes, not the " + groupedNumber(digestSize(mac.digest)) + " of its algorithm");
  }
  mac.expected = digest.contents;
  Element salt;
  // Read without naming a tag because BER allows the OCTET STRING to be constructed; saltOf
  // accepts both forms, refuses other tags and joins the pieces.
  if (!macData.read(salt)) return damaged("the MAC's salt", macData.problem());
  if (!saltOf(salt, macData.depth(), mac.salt)) return false;
  // The count is DEFAULT 1, so its absence means one iteration and is no error.
  mac.iterations = 1;
  if (macData.hasMore()) {
    Element iterations;
    if (!macData.read(der::kInteger, iterations)) return damaged("the MAC's iteration count", macData.problem());
    if (!iterationsOf(iterations, mac.iterations)) return false;
  }
  return true;
}
// Chooses between PBES2, whose parameters readPbes2 reads, and the legacy schemes, whose cipher
// follows from the last byte of the OID.
bool PfxReader::readEncryption(Parser& info, Encryption& encryption) {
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
  // The length test leaves exactly one byte after the prefix, so back() is the scheme's number:
  // 1.2.840.113549.1.12.1.3 ends in 3 and selects three-key triple DES.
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
    // This makes decryptWith derive the IV from the passphrase as well as the key, which is why iv
    // stays unset on this path.
    encryption.pbes2 = false;
    encryption.digest = Digest::kSha1;
    // Both helpers enforce limits: the salt's size is capped by kMaxSaltBytes, and the count must
    // lie between 1 and maxIterations.
    return saltOf(salt, parameters.depth(), encryption.salt) && iterationsOf(iterations, encryption.iterations);
  }
  return refuse("an encrypted safe uses the algorithm " + dottedOid(oid.contents) +
                ", which this reader does not decrypt");
}

// Reads the key derivation first and the cipher second, as they stand in the structure. A key
// length met in the first part can be checked only once the cipher is known, so it is held until
// the end.
bool PfxReader::readPbes2(Parser& parameters, Encryption& encryption) {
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
  // An omitted PRF means HMAC with SHA-1, so the default is set before looking for one and
  // replaced if a known PRF is named.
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
  // CBC needs an IV of exactly one block: 16 bytes for the AES ciphers, 8 for triple DES. The
  // cipher must therefore be set before this check.
  if (!scheme.read(der::kOctetString, iv) || iv.contents.size() != blockSize(encryption.cipher)) {
    return refuse("the keystore is damaged: the PBES2 cipher's IV is not one block");
  }
  uint64_t length = 0;
  // A stated key length must equal the cipher's: with AES-256, 32 passes and 16 is refused.
  // unsignedValue saturates instead of wrapping, so a huge INTEGER cannot come out as a matching
  // small number.
  if (hasKeyLength && (!unsignedValue(keyLength, length) || length != keySize(encryption.cipher))) {
    return refuse("the keystore is damaged: PBKDF2's key length is not its cipher's");
  }
  encryption.pbes2 = true;
  encryption.iv = iv.contents;
  return true;
}

// Tries the passphrase's forms in turn: derives a MAC key, computes the HMAC over the
// authenticated safe and compares. Success narrows legacyPasswords_ to the matching form and sets
// macVerified_, both of which decrypt relies on, so this has to run before the safes are
// decrypted.
bool PfxReader::verifyMac(const Mac& mac, Input authenticatedSafe) {
  const size_t size = digestSize(mac.digest);
  SecretBytes key(size);
  // 64 bytes hold the output of SHA-512, the longest digest in kDigests; shorter ones use the
  // first size bytes.
  std::array<uint8_t, 64> computed{};
  for (size_t i = 0; i < legacyPasswords_.size(); ++i) {
    // Charged before the work, so a file cannot make the reader exceed its budget. The key is one
    // digest long, which takes a single block of the derivation and so costs the iteration count
    // once.
    if (!spend(mac.iterations)) return false;
    // The 3 is the purpose byte RFC 7292 assigns to MAC keys; decryptWith passes 1 for a cipher
    // key and 2 for an IV, so the same passphrase and salt give unrelated outputs.
    pkcs12DeriveKey(mac.digest, 3, legacyPasswords_[i].span(), mac.salt.span(), mac.iterations, key.span());
    computeHmac(mac.digest, key.span(), authenticatedSafe.span(), std::span(computed.data(), size));
    // The comparison's time does not depend on how many leading bytes agree.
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

// Derives the key and decrypts with one form of the passphrase. It does not charge the iteration
// budget; decrypt calls spend before each call.
DecryptResult PfxReader::decryptWith(const Encryption& encryption, std::span<const uint8_t> password,
                                  Input ciphertext, std::vector<uint8_t>& plain) {
  const size_t keyLength = keySize(encryption.cipher);
  SecretBytes key(keyLength);
  if (encryption.pbes2) {
    derivePbkdf2(encryption.digest, password, encryption.salt.span(), encryption.iterations, key.span());
    return cbcDecrypt(encryption.cipher, key.span(), encryption.iv.span(), ciphertext.span(), plain);
  }
  // Legacy path: two derivations from the same passphrase, salt and count, apart only in the
  // purpose byte.
  SecretBytes iv(blockSize(encryption.cipher));
  pkcs12DeriveKey(encryption.digest, 1, password, encryption.salt.span(), encryption.iterations, key.span());
  pkcs12DeriveKey(encryption.digest, 2, password, encryption.salt.span(), encryption.iterations, iv.span());
  return cbcDecrypt(encryption.cipher, key.span(), iv.span(), ciphertext.span(), plain);
}

// Decrypts one safe. PBES2 makes a single attempt with the raw passphrase bytes, while the legacy
// schemes go through legacyPasswords_ until an attempt ends in something other than wrong padding.
bool PfxReader::decrypt(const Safe& safe, Input ciphertext, std::vector<uint8_t>& plain) {
  const Encryption& encryption = safe.encryption;
  const size_t hashSize = digestSize(encryption.digest);
  // Digest blocks needed for the key, rounded up, since each block costs the full iteration count.
  // A 24-byte triple DES key from 20-byte SHA-1 takes (24 + 19) / 20 = 2 blocks.
  const uint64_t blocks = (keySize(encryption.cipher) + hashSize - 1) / hashSize;
  DecryptResult result = DecryptResult::kPaddingWrong;
  if (encryption.pbes2) {
    // PBKDF2 takes the passphrase's bytes as they are; its empty form is one.
    if (!spend(blocks * encryption.iterations)) return false;
    result = decryptWith(encryption, passphrase_.bytes, ciphertext, plain);
  } else {
    for (size_t i = 0; i < legacyPasswords_.size(); ++i) {
      // The extra block pays for the IV, whose 8 bytes fit in one SHA-1 output. For triple DES
      // with 2,048 iterations, one attempt costs 3 * 2,048 = 6,144.
      if (!spend((blocks + 1) * encryption.iterations)) return false;
      result = decryptWith(encryption, legacyPasswords_[i].span(), ciphertext, plain);
      // Without a MAC to choose between the empty passphrase's two forms,
      // a wrong one's padding comes out right once in a few hundred keys:
      // the plaintext must also be a SafeContents.
      if (result == DecryptResult::kDone && i + 1 < legacyPasswords_.size() && !isSequence(plain, safe.depth)) {
        result = DecryptResult::kPaddingWrong;
      }
      // The first legacy safe to decrypt fixes the form for later safes, as verifyMac does when
      // there is a MAC.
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
  // A verified MAC has already proved the passphrase, so bad padding must come from the file;
  // without one, the passphrase itself may be wrong.
  if (macVerified_) {
    return refuse("the keystore is damaged: an encrypted safe does not decrypt (bad padding) though the MAC "
                  "verifies");
  }
  return refuse(std::string(kBadPadding));
}

}  // namespace pkcs12
