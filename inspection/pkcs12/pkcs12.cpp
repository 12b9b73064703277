/*
 * Reads a PKCS#12 keystore from the outside in and collects the X.509 certificates in its safes
 * without judging them. PfxReader::read parses the outer frame, the MAC's parameters and the list
 * of safes, and checks their iteration total, before it verifies the MAC, decrypts the encrypted
 * safes and walks the bags of each one. The safes, counts, password forms and certificates found
 * are members that these steps share, so their order matters. A step that fails returns false
 * through refuse or damaged, and its caller passes that on at once.
 */
#include "inspection/pkcs12/pkcs12.h"

#include "inspection/pkcs12/reader.h"

namespace pkcs12 {

namespace {

// The plural is only an added "s": 1 gives "1 byte", 0 and 2 give "0 bytes" and "2 bytes". A noun
// with any other plural does not fit here.
std::string counted(size_t count, std::string_view noun) {
  return groupedNumber(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

}  // namespace

// Returns true only with at least one certificate found. The checks run from cheap to costly: size
// and shape first, then the counts, then key derivation and decryption.
bool PfxReader::read() {
  if (file_.size() > limits_.maxFileBytes) {
    return refuse("the file is " + groupedNumber(file_.size()) + " bytes, more than " +
                  groupedNumber(limits_.maxFileBytes));
  }
  if (file_.empty()) return refuse("the file is empty");
  // The min keeps the view inside a file shorter than 64 bytes. The marker is searched for, not
  // only compared at offset 0, so text before it within those 64 bytes does not hide it.
  const std::string_view start(reinterpret_cast<const char*>(file_.data()), std::min<size_t>(file_.size(), 64));
  if (start.find("-----BEGIN") != std::string_view::npos) {
    return refuse("the file is PEM text, not a binary PKCS#12 keystore");
  }

  Parser top{Input(file_)};
  Element pfxElement;
  if (!top.read(der::kSequence, pfxElement)) {
    // A file cut short is told apart from a damaged one, since both would otherwise read as
    // damage. The bytes 30 84 7f ff ff ff 02 01 03 announce 2,147,483,647 bytes and bring three,
    // so they end in the truncated case.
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
    return refuse("the file has " + counted(top.remaining().size(), "byte") + " after the keystore's end");
  }
  Parser pfx;
  if (!top.enter(pfxElement, pfx)) return damaged("the PFX", top.problem());

  Element version;
  uint64_t versionValue = 0;
  // Any DER SEQUENCE gets this far. An X.509 certificate does too, but its first element is
  // another SEQUENCE and not an INTEGER, so a wrong tag here means another kind of file, not a
  // damaged keystore.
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
    // The && chain stops at the first failure, and a parser that was never used has no problem of
    // its own. So the inner parser is asked first, and the outer one answers when the inner was
    // not even entered. The same choice is made wherever two parsers share one check.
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
  // The element was read without naming a tag because BER lets an OCTET STRING be primitive or
  // constructed, which are two tags. The tag is checked here, and stringOf then gives the contents
  // as one run of bytes.
  if (!isString(authSafeElement, der::kOctetString)) return damaged("the PFX's authSafe", Problem::kWrongTag);
  Input authenticatedSafe;
  if (!stringOf(authSafeElement, explicitContent.depth(), "the PFX's authSafe", authenticatedSafe)) return false;

  Mac mac;
  bool hasMac = false;
  // The MAC is optional. Whatever follows the authSafe has to be one, and nothing may come after
  // it.
  if (pfx.hasMore()) {
    if (!readMac(pfx, mac)) return false;
    hasMac = true;
  }
  if (pfx.hasMore()) return damaged("the PFX", Problem::kWrongTag);

  // Every safe and its scheme first, so that a file is refused for its
  // counts before any key is derived.
  if (!readSafes(authenticatedSafe, explicitContent.depth() + 1)) return false;
  // This bounds the sum, as each count alone can be within its own limit: three derivations of
  // 9,000,000 come to 27,000,000, over the default total of 20,000,000.
  if ((hasMac ? mac.iterations : 0) + safeIterations_ > limits_.maxTotalIterations) return overspent();

  // An empty passphrase puts two candidates in the list, the BMPString of nothing first and the
  // password of no bytes second. Any other passphrase has a single form. Only the bytes decide
  // this, not whether a passphrase was given.
  if (passphrase_.bytes.empty()) {
    legacyPasswords_.push_back(bmpPassword({}));
    legacyPasswords_.emplace_back();
  } else {
    legacyPasswords_.push_back(bmpPassword(passphrase_.bytes));
  }
  // The MAC is checked over the AuthenticatedSafe's contents before any safe is decrypted, so with
  // a MAC a wrong passphrase is reported here and not as bad padding later.
  if (hasMac && !verifyMac(mac, authenticatedSafe)) return false;

  for (const Safe& safe : safes_) {
    Input contents;
    if (!stringOf(safe.content, safe.depth, safe.encrypted ? "an encrypted safe" : "a safe", contents)) return false;
    if (safe.encrypted) {
      // The ciphertext's size is charged to the scratch budget before the buffer for the plaintext
      // is added, so a safe over the budget is refused without being decrypted.
      if (!reserveScratch(contents.size())) return false;
      // Adding a buffer may move the vectors in the list but not the bytes they own, so earlier
      // certificates stay valid. The reference itself does not survive another addition, so
      // nothing may be added to the list while it is in use.
      std::vector<uint8_t>& plain = scratch_.buffers.emplace_back();
      if (!decrypt(safe, contents, plain)) return false;
      contents = Input(plain.data(), plain.size());
    }
    if (!readSafeContents(contents, safe.depth + 1)) return false;
  }
  // By now every safe has been walked, so the counts are complete. The number of bags includes the
  // keys: a keystore with a single key bag gives "only 1 other bag (1 key)".
  if (certificates_.empty()) {
    return refuse("the keystore holds no certificate, only " + counted(bags_, "other bag") + " (" +
                  counted(keyBags_, "key") + ")");
  }
  return true;
}
// Fills safes_ and the iteration total without decrypting or joining anything. A safe's content is
// kept as an element together with its depth, for read to open later.
bool PfxReader::readSafes(Input authenticatedSafe, size_t depth) {
  // AuthenticatedSafe ::= SEQUENCE OF ContentInfo
  Parser outer(authenticatedSafe, depth);
  Parser list;
  if (!outer.enter(der::kSequence, list)) return damaged("the AuthenticatedSafe", outer.problem());
  if (outer.hasMore()) return damaged("the AuthenticatedSafe", Problem::kWrongTag);
  uint64_t iterations = 0;
  while (list.hasMore()) {
    // The test comes before the next safe is parsed, so exactly maxBags safes are accepted and one
    // more is refused.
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

// Expects a parser already inside the [0] of the ContentInfo, and fills in the safe's scheme, its
// ciphertext element and the depth at which that stands.
bool PfxReader::readEncryptedData(Parser& content, Safe& safe) {
  // EncryptedData ::= SEQUENCE { version, EncryptedContentInfo ::= SEQUENCE {
  //   contentType, contentEncryptionAlgorithm, encryptedContent [0] IMPLICIT OCTET STRING OPTIONAL } }
  Parser encryptedData;
  Parser info;
  Element version;
  Element type;
  if (!content.enter(der::kSequence, encryptedData) || !encryptedData.read(der::kInteger, version) ||
      !encryptedData.enter(der::kSequence, info) || !info.read(der::kOid, type)) {
    // The later assignments win, so the innermost parser that failed names the problem.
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
    // The encrypted content is OPTIONAL in the syntax, so leaving it out is well-formed. It gets
    // words of its own instead of being called damage.
    if (info.problem() == Problem::kMissing) return refuse("an encrypted safe has no encrypted content");
    return damaged("an encrypted safe's content",
                   info.problem() != Problem::kNone ? info.problem() : Problem::kWrongTag);
  }
  safe.encrypted = true;
  safe.content = encrypted;
  safe.depth = info.depth();
  return true;
}
// Walks the bags depth first, so certificates are added in the order in which they stand in the
// file, nested ones included. It uses a loop and a fixed array, so a deeply nested file cannot
// exhaust the call stack.
bool PfxReader::readSafeContents(Input contents, size_t depth) {
  // SafeContents ::= SEQUENCE OF SafeBag; a safeContentsBag nests another,
  // so the open ones are kept on a stack as deep as the BER depth allows.
  std::array<Parser, ber::kMaxDepth> open;
  size_t count = 0;
  {
    Parser outer(contents, depth);
    if (!outer.enter(der::kSequence, open[0])) {
      // With no verified MAC, a wrong passphrase whose padding came out right by chance first
      // shows here as garbage, so the message leaves both causes open. With a verified MAC the
      // structure itself is reported as damaged.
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
    // This has to be a reference: entering a bag moves the parser past it, so when a nested
    // SafeContents ends and count drops, the parent goes on with its next bag.
    Parser& safe = open[count - 1];
    if (!safe.hasMore()) {
      --count;
      continue;
    }
    // The counter runs on across safes and nested SafeContents, so splitting bags among them does
    // not get round the limit.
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
    // A known id is the prefix and exactly one byte more, and that byte is the bag type. The size
    // is tested as well, because a longer id could share the prefix and end in the same byte.
    // Anything else becomes 0.
    const bool known = id.size() == kBagTypePrefix.size() + 1 && id.starts_with(kBagTypePrefix);
    const uint8_t type = known ? static_cast<uint8_t>(id.back()) : 0;
    // Key bags are counted for the final message and their values left unread. Bags of other
    // unhandled types are passed over in the same way.
    if (type == kShroudedKeyBag || type == 1) ++keyBags_;
    if (type == kCertBag) {
      if (!readCertBag(bagValue, hasAttributes ? &attributes : nullptr)) return false;
    } else if (type == kSafeContentsBag) {
      // Guards the write to open[count] below, whose last valid index is open.size() - 1.
      if (count == open.size()) return damaged("a safeContentsBag", Problem::kTooDeep);
      Parser nested;
      if (!bagValue.enter(der::kSequence, nested)) return damaged("a safeContentsBag", bagValue.problem());
      open[count++] = nested;
    }
  }
  return true;
}

// Adds at most one certificate. The attributes pointer is null when the bag has none, and the
// certificate then keeps an empty name.
bool PfxReader::readCertBag(Parser& bagValue, Parser* attributes) {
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
    // The first friendlyName that is not empty wins, and later ones are not even decoded. Other
    // attributes need only be well formed.
    if (attributeId.contents.text() != kFriendlyName || !found.name.empty()) continue;
    Element name;
    if (!values.read(name) || !isString(name, der::kBmpString)) {
      return damaged("a friendlyName", values.problem() != Problem::kNone ? values.problem() : Problem::kWrongTag);
    }
    Input text;
    if (!stringOf(name, values.depth(), "a friendlyName", text)) return false;
    // BMPString has two bytes to a character and UTF-8 a varying number: 00 FC, a u with two dots,
    // becomes C3 BC.
    found.name = utf8FromBmp(text);
  }
  certificates_.push_back(std::move(found));
  return true;
}

ContainerReading readPkcs12(std::span<const uint8_t> file, const Passphrase& passphrase, Scratch& scratch,
                            const Limits& limits) {
  // Every call makes its own reader, so counts and password forms start afresh. The scratch
  // belongs to the caller because the returned certificates may point into it after the reader is
  // gone.
  return PfxReader(file, passphrase, scratch, limits).run();
}

}  // namespace pkcs12
