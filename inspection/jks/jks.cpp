/*
 * Reads a JKS or JCEKS keystore from memory: it collects the certificates, counts the private and
 * secret keys, and checks the integrity digest when a passphrase is given. readKeystore first runs
 * a Walk over the header and entries, then compares the digest, which relies on sizes the walk has
 * established. The walk's steps share one position and one result; a step that refuses leaves a
 * sentence in the result and returns false, which ends the walk. After any failure the
 * certificates gathered so far are dropped, while the key counts stay as they were.
 */
#include "inspection/jks/jks.h"

#include <nettle/sha1.h>
#include <string.h>

#include <string_view>

#include "inspection/jks/java_stream.h"

namespace jks {

namespace {

constexpr uint32_t kJksMagic = 0xfeedfeed;
constexpr uint32_t kJceksMagic = 0xcececece;
constexpr uint32_t kPrivateKeyEntry = 1;
constexpr uint32_t kTrustedCertificateEntry = 2;
constexpr uint32_t kSecretKeyEntry = 3;
constexpr size_t kDigestSize = SHA1_DIGEST_SIZE;
// What Java's keystores mix into their integrity digest after the passphrase.
constexpr std::string_view kDigestWhitener = "Mighty Aphrodite";

// Appends `code` to `out` in UTF-8.
void appendUtf8(std::string& out, uint32_t code) {
  // The branches follow how many bits fit into one, two, three or four bytes: U+20AC takes three
  // and becomes E2 82 AC. Surrogates are not checked for here; decodeModifiedUtf8 replaces or
  // joins them before calling.
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3f)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3f)));
  }
}

// Java's modified UTF-8 (DataInput.readUTF) as UTF-8: one to three bytes per
// UTF-16 unit, NUL as C0 80, a character beyond U+FFFF as its two surrogates
// of three bytes each, joined here. A lone surrogate, which Java allows in a
// string, becomes U+FFFD. False for a byte sequence readUTF refuses.
bool decodeModifiedUtf8(std::span<const uint8_t> in, std::string& out) {
  // Built apart from `out`, which stays untouched when the bytes are refused.
  std::string text;
  // A high surrogate waiting for its low half. 0 can mean none, because a high surrogate is at
  // least 0xd800.
  uint32_t pendingHigh = 0;
  for (size_t i = 0; i < in.size();) {
    const uint8_t first = in[i];
    uint32_t unit = 0;
    if (first < 0x80) {
      unit = first;
      i += 1;
    } else if ((first & 0xe0) == 0xc0) {
      if (i + 1 >= in.size() || (in[i + 1] & 0xc0) != 0x80) return false;
      // Encodings longer than needed are not refused, and C0 80 depends on that: it gives unit 0.
      unit = (uint32_t{first} & 0x1f) << 6 | (in[i + 1] & 0x3fu);
      i += 2;
    } else if ((first & 0xf0) == 0xe0) {
      if (i + 2 >= in.size() || (in[i + 1] & 0xc0) != 0x80 || (in[i + 2] & 0xc0) != 0x80) return false;
      unit = (uint32_t{first} & 0x0f) << 12 | (in[i + 1] & 0x3fu) << 6 | (in[i + 2] & 0x3fu);
      i += 3;
    } else {
      // A continuation byte in first place (80 to BF) or anything from F0 up; the four-byte form
      // of standard UTF-8 does not occur in this encoding.
      return false;
    }
    const bool high = unit >= 0xd800 && unit < 0xdc00;
    const bool low = unit >= 0xdc00 && unit < 0xe000;
    if (pendingHigh != 0) {
      if (low) {
        // ED A0 BD ED B8 80 gives the units D83D and DE00, joined as 0x10000 + (0x3d << 10) +
        // 0x200 = U+1F600.
        appendUtf8(text, 0x10000 + ((pendingHigh - 0xd800) << 10) + (unit - 0xdc00));
        pendingHigh = 0;
        continue;
      }
      // The waiting surrogate got no partner and is replaced. The current unit still goes through
      // the code below, where it may start a pair of its own.
      appendUtf8(text, 0xfffd);
      pendingHigh = 0;
    }
    if (high) {
      pendingHigh = unit;
    } else {
      appendUtf8(text, low ? 0xfffd : unit);
    }
  }
  // A high surrogate at the very end has no later unit to settle it.
  if (pendingHigh != 0) appendUtf8(text, 0xfffd);
  out = std::move(text);
  return true;
}

// `text` from the file, for a sentence: printable ASCII as it is, any other
// byte as \xNN, at most 40 bytes.
std::string quote(std::string_view text) {
  // Quotes and backslashes are escaped as well, so the closing quote and the \x forms stay
  // unambiguous. A line feed comes out as \x0a.
  constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < text.size() && i < 40; ++i) {
    const auto c = static_cast<uint8_t>(text[i]);
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      const char escaped[] = {'\\', 'x', kDigits[c >> 4], kDigits[c & 15]};
      // The array has no terminating NUL, so its length has to be passed.
      out.append(escaped, sizeof escaped);
    }
  }
  // The dots stand outside the quotes, to show that the text was cut and does not itself contain
  // them.
  return out.append(text.size() > 40 ? "\"..." : "\"");
}

// Feeds the passphrase to `sha1` as Java's char[] in big-endian UTF-16,
// through a small buffer wiped after use. False when it is not UTF-8.
bool hashPassphrase(sha1_ctx& sha1, std::span<const uint8_t> utf8) {
  // Holds 32 UTF-16 units. `put` hands a full buffer to the hash before adding the next unit, so a
  // passphrase of any length passes through it.
  uint8_t buffer[64];
  size_t used = 0;
  bool valid = true;
  auto put = [&](uint32_t unit) {
    if (used + 2 > sizeof buffer) {
      sha1_update(&sha1, used, buffer);
      used = 0;
    }
    buffer[used++] = static_cast<uint8_t>(unit >> 8);
    buffer[used++] = static_cast<uint8_t>(unit);
  };
  for (size_t i = 0; i < utf8.size() && valid;) {
    const uint8_t first = utf8[i];
    // The sequence length as the lead byte tells it; 0 for a byte that cannot start a sequence.
    size_t count = first < 0x80 ? 1 : (first & 0xe0) == 0xc0 ? 2 : (first & 0xf0) == 0xe0 ? 3 : (first & 0xf8) == 0xf0 ? 4 : 0;
    if (count == 0 || i + count > utf8.size()) {
      valid = false;
      break;
    }
    // The shift leaves the lead byte's payload bits: 0x1f for two bytes, 0x0f for three, 0x07 for
    // four.
    uint32_t code = count == 1 ? first : first & (0x7fu >> count);
    for (size_t k = 1; k < count; ++k) {
      if ((utf8[i + k] & 0xc0) != 0x80) valid = false;
      code = code << 6 | (utf8[i + k] & 0x3fu);
    }
    // The smallest code that needs `count` bytes, indexed by count. Unlike in the keystore's own
    // strings, C0 80 is refused here, as are surrogates written as three bytes.
    constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[count] || code > 0x10ffff || (code >= 0xd800 && code < 0xe000)) valid = false;
    if (!valid) break;
    if (code >= 0x10000) {
      // U+1F600 less 0x10000 is 0xf600, which splits into D83D and DE00.
      put(0xd800 + ((code - 0x10000) >> 10));
      put(0xdc00 + ((code - 0x10000) & 0x3ff));
    } else {
      put(code);
    }
    i += count;
  }
  // Hashes what is left in the buffer. When the input is invalid, full buffers may already have
  // gone into `sha1`, so the caller must not take a digest from it.
  if (valid) sha1_update(&sha1, used, buffer);
  // Reached on failure too, because the loop breaks instead of returning. explicit_bzero is used
  // since a plain memset of a dying buffer may be optimized away.
  explicit_bzero(buffer, sizeof buffer);
  return valid;
}

// Whether the keystore's last 20 bytes are the digest of `passphrase` and all
// that precedes them.
bool digestVerifies(std::span<const uint8_t> file, std::span<const uint8_t> passphrase, bool& passphraseIsUtf8) {
  // Needs a file of at least kDigestSize bytes, or `body` would wrap around; readKeystore calls
  // this only after keystore() has succeeded. The digest covers passphrase, whitener and file body
  // in that order.
  sha1_ctx sha1;
  sha1_init(&sha1);
  passphraseIsUtf8 = hashPassphrase(sha1, passphrase);
  uint8_t digest[kDigestSize];
  bool same = false;
  if (passphraseIsUtf8) {
    sha1_update(&sha1, kDigestWhitener.size(), reinterpret_cast<const uint8_t*>(kDigestWhitener.data()));
    const size_t body = file.size() - kDigestSize;
    sha1_update(&sha1, body, file.data());
    sha1_digest(&sha1, kDigestSize, digest);
    // Collects the differences of all 20 bytes before deciding, so the time taken does not tell
    // where the first mismatch is.
    uint8_t differ = 0;
    for (size_t i = 0; i < kDigestSize; ++i) differ = static_cast<uint8_t>(differ | (digest[i] ^ file[body + i]));
    same = differ == 0;
  }
  // The hash state was fed the passphrase, so it is wiped along with the digest, whatever the
  // outcome.
  explicit_bzero(&sha1, sizeof sha1);
  explicit_bzero(digest, sizeof digest);
  return same;
}

// Keeps `at` no greater than `end`, which lies before the digest, so no entry can take digest
// bytes as its own. keystore() sets both before anything is taken.
struct Walk {
  std::span<const uint8_t> file;
  size_t at = 0;
  size_t end = 0;  // where the integrity digest starts
  KeystoreReading reading;

  bool refuse(std::string sentence) {
    reading.error = std::move(sentence);
    return false;
  }
  bool truncated(const char* inside) {
    // take() does not move on failure, so `at` is still the start of the item that did not fit.
    return refuse(std::string("truncated: the keystore ends inside ") + inside + " at byte " + std::to_string(at) +
                  " (its last 20 bytes being the integrity digest)");
  }
  bool take(size_t count, const char* what, std::span<const uint8_t>& bytes) {
    // Subtracting keeps a large claimed length from wrapping the sum, as `at + count` might where
    // size_t is 32 bits.
    if (end - at < count) return truncated(what);
    bytes = file.subspan(at, count);
    at += count;
    return true;
  }
  bool u32(const char* what, uint32_t& value) {
    std::span<const uint8_t> bytes;
    if (!take(4, what, bytes)) return false;
    value = uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
    return true;
  }
  // A Java int that counts bytes or items: never negative.
  bool count(const char* what, uint32_t& value) {
    // Remembered because u32 moves on, and the message should point at the number itself.
    const size_t start = at;
    if (!u32(what, value)) return false;
    if (value > 0x7fffffffu) {
      return refuse(std::string("the keystore gives ") + what + " at byte " + std::to_string(start) +
                    " as a negative number");
    }
    return true;
  }
  bool utf(const char* what, std::string& text) {
    std::span<const uint8_t> length;
    if (!take(2, what, length)) return false;
    // The text's first byte, behind its two length bytes; a refusal reports this position.
    const size_t start = at;
    std::span<const uint8_t> bytes;
    if (!take(size_t{length[0]} << 8 | length[1], what, bytes)) return false;
    if (!decodeModifiedUtf8(bytes, text)) {
      return refuse(std::string("the keystore's ") + what + " at byte " + std::to_string(start) +
                    " is not Java's modified UTF-8");
    }
    return true;
  }
  // [type UTF, in version 2] length int, DER.
  bool certificate(const std::string& alias, uint32_t position) {
    if (reading.version == 2) {
      const size_t start = at;
      std::string type;
      if (!utf("certificate type", type)) return false;
      if (type != "X.509") {
        // The type is whatever the file says, so it goes through quote() before entering a
        // sentence.
        return refuse("the keystore holds a certificate of type " + quote(type) + " at byte " +
                      std::to_string(start) + "; only X.509 certificates are read");
      }
    }
    uint32_t length = 0;
    if (!count("a certificate's length", length)) return false;
    std::span<const uint8_t> der;
    if (!take(length, "a certificate", der)) return false;
    // The entry count and the length of a chain are limited separately, and their product could
    // still be far larger. This check holds the certificates of the whole file to the same number.
    if (reading.certificates.size() == kMaxEntries) {
      return refuse("the keystore holds more than " + std::to_string(kMaxEntries) +
                    " certificates, more than one file may publish");
    }
    reading.certificates.push_back({alias, position, der});
    return true;
  }

  // Kind, alias and date open an entry of any kind; what follows depends on the kind. `last`
  // matters just for a secret key whose length cannot be measured.
  bool entry(bool last) {
    const size_t start = at;
    uint32_t tag = 0;
    std::string alias;
    std::span<const uint8_t> date;
    if (!u32("an entry's kind", tag)) return false;
    // Kind 3 is accepted in JCEKS alone; in a JKS file it is refused as unknown.
    const bool known = tag == kPrivateKeyEntry || tag == kTrustedCertificateEntry ||
                       (tag == kSecretKeyEntry && reading.flavour == Flavour::kJceks);
    if (!known) {
      return refuse("the keystore holds an entry of the unknown kind " + std::to_string(tag) + " at byte " +
                    std::to_string(start));
    }
    if (!utf("an entry's alias", alias) || !take(8, "an entry's date", date)) return false;
    // Position 0 marks a certificate that stands by itself, while those of a private key's chain
    // count from 1.
    if (tag == kTrustedCertificateEntry) return certificate(alias, 0);
    if (tag == kSecretKeyEntry) {
      // The sealed key's length is not written; its serialization stream
      // says where it ends. As the last entry it also ends where the digest
      // starts, which stands when the stream is one the walk refuses.
      size_t length = 0;
      std::string why;
      // The span stops at `end`, so a measured length cannot reach into the digest.
      if (measureJavaStream(file.subspan(at, end - at), length, why)) {
        at += length;
      } else if (last) {
        // Moving to the end also satisfies the check for leftover bytes in keystore().
        at = end;
      } else {
        return refuse("the JCEKS keystore's secret key entry at byte " + std::to_string(start) +
                      " cannot be stepped over to the entries after it: " + why);
      }
      ++reading.secretKeys;
      return true;
    }
    // The protected key: stepped over, never decrypted.
    uint32_t keyLength = 0;
    std::span<const uint8_t> key;
    if (!count("a private key's length", keyLength) || !take(keyLength, "a private key", key)) return false;
    ++reading.privateKeys;
    uint32_t chain = 0;
    if (!count("a certificate chain's length", chain)) return false;
    // Refused before the loop, so an oversized claim is reported as such and not as a truncated
    // certificate.
    if (chain > kMaxEntries) {
      return refuse("the keystore gives a certificate chain of " + std::to_string(chain) + " certificates, more than " +
                    std::to_string(kMaxEntries));
    }
    for (uint32_t i = 0; i < chain; ++i) {
      if (!certificate(alias, i + 1)) return false;
    }
    return true;
  }

  bool keystore() {
    if (file.size() < 4) return refuse("the file is too short to be a Java keystore");
    // The flavour has to be known before the entries, since it decides which kinds are valid.
    if (!keystoreFlavour(file, reading.flavour)) {
      return refuse("the file is not a Java keystore: it starts with neither FEEDFEED (JKS) nor CECECECE (JCEKS)");
    }
    // Magic, version and entry count take 12 bytes and the digest 20. A file of exactly 32 bytes
    // can therefore hold a keystore without entries, with `at` and `end` both 12 after the header.
    if (file.size() < 12 + kDigestSize) {
      return refuse("truncated: the keystore ends before its header and its integrity digest");
    }
    end = file.size() - kDigestSize;
    at = 4;
    uint32_t version = 0;
    uint32_t entries = 0;
    if (!u32("the version", version)) return false;
    if (version != 1 && version != 2) {
      return refuse("the keystore's version is " + std::to_string(version) + "; only versions 1 and 2 exist");
    }
    reading.version = version;
    if (!u32("the entry count", entries)) return false;
    if (entries > kMaxEntries) {
      return refuse("the keystore says it holds " + std::to_string(entries) + " entries, more than " +
                    std::to_string(kMaxEntries));
    }
    for (uint32_t i = 0; i < entries; ++i) {
      if (!entry(i + 1 == entries)) return false;
    }
    // The entry count and the bytes must agree: anything left between the last entry and the
    // digest makes the file refused.
    if (at != end) {
      return refuse(std::to_string(end - at) + " bytes follow the keystore's last entry, at byte " +
                    std::to_string(at) + ", before its integrity digest");
    }
    return true;
  }
};

}  // namespace

// Looks at the first four bytes alone and leaves `flavour` untouched when it returns false. The
// size is tested here too, as the function can be called without a walk.
bool keystoreFlavour(std::span<const uint8_t> file, Flavour& flavour) {
  if (file.size() < 4) return false;
  const uint32_t magic = uint32_t{file[0]} << 24 | uint32_t{file[1]} << 16 | uint32_t{file[2]} << 8 | file[3];
  if (magic != kJksMagic && magic != kJceksMagic) return false;
  flavour = magic == kJksMagic ? Flavour::kJks : Flavour::kJceks;
  return true;
}

// The structure is judged before the passphrase, so a damaged file is reported as damaged even
// when the passphrase is wrong too.
KeystoreReading readKeystore(std::span<const uint8_t> file, Passphrase passphrase) {
  Walk walk{file, 0, 0, {}};
  if (!walk.keystore()) {
    walk.reading.certificates.clear();
    return std::move(walk.reading);
  }
  // Without a passphrase the certificates are returned with the digest unchecked, and
  // digestChecked is not set, which lets the caller tell the two cases apart.
  if (passphrase.given) {
    bool utf8 = true;
    if (!digestVerifies(file, passphrase.bytes, utf8)) {
      walk.reading.certificates.clear();
      walk.reading.error = utf8 ? "wrong passphrase (the keystore's integrity digest does not verify)"
                                : "the passphrase is not valid UTF-8, so it cannot be the keystore's";
      return std::move(walk.reading);
    }
    walk.reading.digestChecked = true;
  }
  return std::move(walk.reading);
}

}  // namespace jks
