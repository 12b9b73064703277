#pragma once

// Keystores for the reader's tests: the ones OpenSSL and keytool write,
// made once in a scratch directory, the same re-encoded in BER, and small
// hand-made ones around real certificates.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tests/scratch_directory.h"

namespace p12test {

using Bytes = std::vector<uint8_t>;

inline constexpr const char* kPassphrase = "correct horse";
inline constexpr const char* kUnicodePassphrase = "p\xc3\xa4sswort \xd0\xba\xd0\xbb\xd1\x8e\xd1\x87";

// The standard output of a shell command; a failure of the test when it
// exits other than 0.
std::string output(const std::string& command);

class Keystores {
 public:
  Keystores();
  Keystores(const Keystores&) = delete;
  Keystores& operator=(const Keystores&) = delete;

  Bytes bytes(const std::string& file) const;
  // A fixture certificate's DER: leaf, ca1, ca2, or java (keytool's own).
  Bytes certificate(const std::string& name) const;
  // Which fixture certificate `der` is, "" for none.
  std::string certificateNamed(std::span<const uint8_t> der) const;
  // Its notAfter, as `openssl x509 -enddate` tells it of the PEM.
  int64_t notAfter(const std::string& name) const;
  const ScratchDirectory& scratch() const { return scratch_; }

 private:
  ScratchDirectory scratch_;
  std::map<std::string, Bytes> certificates_;
  std::map<std::string, int64_t> notAfters_;
};

// PKCS#12 pieces, DER with short or long lengths.
Bytes certBag(const Bytes& certificate, std::string_view friendlyName = {});
Bytes keyBag();
Bytes safeContents(const std::vector<Bytes>& bags);
Bytes safeContentsBag(const Bytes& contents);
Bytes dataSafe(const std::vector<Bytes>& bags);
Bytes dataSafeOf(const Bytes& safeContents);
// An encrypted safe whose PBKDF2 asks for `iterations`; never decrypted.
Bytes pbes2Safe(uint64_t iterations);
// A MacData over SHA-1 with `iterations`, whose digest verifies nothing.
Bytes sha1Mac(uint64_t iterations);
Bytes pfx(const std::vector<Bytes>& safes, const Bytes& macData = {});
// A PFX whose authSafe is of the content type `dotted`.
Bytes pfxOfType(std::string_view dotted);

// A DER keystore with its PFX, authSafe ContentInfo and MacData in
// indefinite lengths and its authSafe OCTET STRING in segments: the MAC
// still verifies, as it covers only the string's value.
Bytes berOutside(const Bytes& der);
// Every constructed element in indefinite lengths and every OCTET STRING in
// segments, the strings that hold structures re-encoded in turn, all but
// the certificates' own DER: only for a keystore without MAC or encryption.
Bytes berThroughout(const Bytes& der);

}  // namespace p12test
