#pragma once

// The Java keystore layer (namespace jks): the certificates of a JKS or JCEKS
// keystore or truststore, as Java's DataOutputStream writes them. The
// certificates are stored in the clear, so the keystore is read without its
// passphrase; with one, its integrity digest is checked too. Private keys are
// stepped over and never decrypted, JCEKS secret keys (serialized Java
// objects) never deserialized. It finds the certificates and leaves judging
// them to x509. It uses no other layer; its SHA-1 is nettle's.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace jks {

// The most entries, and the most certificates, one file may hold: the
// launcher's series per file.
inline constexpr size_t kMaxEntries = 4096;

enum class Flavour : uint8_t { kJks, kJceks };

struct KeystoreCertificate {
  // The entry's alias, decoded from Java's modified UTF-8 to UTF-8.
  std::string name;
  // 0 for a trusted certificate entry; 1, 2, ... for the certificates of a
  // private key entry's chain, the entry's own certificate first. Kept apart
  // from the alias, which may itself hold ':', so that the label ALIAS:N is
  // made in one place by the caller.
  uint32_t position = 0;
  std::span<const uint8_t> der;  // one certificate's DER, pointing into the file
};

struct KeystoreReading {
  Flavour flavour = Flavour::kJks;
  uint32_t version = 0;  // 1 or 2
  // In the order of the file's entries.
  std::vector<KeystoreCertificate> certificates;
  size_t privateKeys = 0;  // key entries, whose keys were stepped over
  size_t secretKeys = 0;   // JCEKS secret key entries, passed over
  bool digestChecked = false;  // a passphrase was given and the digest verifies
  std::string error;           // why the file reads 0, one sentence; empty on success
};

// Whether a passphrase was given and its bytes (the first line of the
// passphrase file, UTF-8, without its line end; empty is the empty passphrase).
struct Passphrase {
  bool given = false;
  std::span<const uint8_t> bytes;
};

// Which keystore `file` is by its first four bytes, FEEDFEED or CECECECE;
// false for any other file.
[[nodiscard]] bool keystoreFlavour(std::span<const uint8_t> file, Flavour& flavour);

// The certificates of the keystore `file`; the spans point into it.
//
// A JCEKS secret key entry is a serialized Java object whose length the file
// does not give: the serialization grammar is walked, bounded, only to find
// where it ends (java_stream.h), never deserialized. As the keystore's last
// entry it ends where the integrity digest, the file's last 20 bytes,
// starts, even where the walk refuses it; before other entries a stream the
// walk refuses makes the file read 0, saying why.
[[nodiscard]] KeystoreReading readKeystore(std::span<const uint8_t> file, Passphrase passphrase);

}  // namespace jks
