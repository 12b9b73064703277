#pragma once

// The PKCS#12 layer (namespace pkcs12): the certificates of a PKCS#12
// keystore (a PFX, RFC 7292), each with its friendlyName, as OpenSSL, Java's
// keytool and Windows write them: BER or DER, password integrity (an HMAC)
// or none, certificate safes plain or encrypted with PBES2 or the legacy
// pbeWithSHAAnd* schemes. Keys are never decrypted. The certificates are
// found, not judged: each one's DER goes to the strict X.509 parser, as the
// tests hand it there. It uses der and ber (x509 in its tests only), and
// links nettle for the cryptography.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pkcs12 {

// The bounds of one reading; the defaults are what the programs use, and a
// fuzzer lowers the iterations so that each input stays quick.
struct Limits {
  size_t maxFileBytes = size_t{16} << 20;
  // Bags of every kind, in every safe, together; and safes.
  size_t maxBags = 4096;
  // One key derivation, and all of a file's together (its MAC and each
  // encrypted safe, with the retries of the empty passphrase's two forms).
  uint32_t maxIterations = 10'000'000;
  uint64_t maxTotalIterations = 20'000'000;
  // Decrypted safes and joined constructed strings together.
  size_t maxScratchBytes = size_t{16} << 20;
};

// The passphrase: the bytes of the passphrase file's first line; none given
// means the empty passphrase, which is then tried in both of its forms (no
// password at all, as OpenSSL writes without -passout, and the BMPString of
// nothing, two zero bytes, as OpenSSL writes for -passout pass: and Java for
// an empty password).
struct Passphrase {
  std::span<const uint8_t> bytes;
  bool given = false;
};

struct ContainedCertificate {
  std::string name;               // the bag's friendlyName as UTF-8; "" when it has none
  std::span<const uint8_t> der;   // the certificate, in the file or in the Scratch
};

// Where decrypted safes and joined strings are kept for the certificates
// that point into them: each its own buffer, never reallocated once
// written. Clear it (or let it go) only when the certificates are no longer
// used.
struct Scratch {
  std::vector<std::vector<uint8_t>> buffers;
};

// The certificates in the keystore's order, or none and why in `error`, one
// sentence.
struct ContainerReading {
  std::vector<ContainedCertificate> certificates;
  std::string error;
};

// The refusals whose words tests and callers match.
inline constexpr std::string_view kWrongPassphrase = "wrong passphrase (MAC does not verify)";
inline constexpr std::string_view kNoPassphraseGiven =
    "; no passphrase file is given, so the empty passphrase was tried";
inline constexpr std::string_view kBadPadding =
    "wrong passphrase or a damaged keystore: an encrypted safe does not decrypt (bad padding), and the keystore "
    "has no MAC to tell which";

ContainerReading readPkcs12(std::span<const uint8_t> file, const Passphrase& passphrase, Scratch& scratch,
                            const Limits& limits = {});

}  // namespace pkcs12
