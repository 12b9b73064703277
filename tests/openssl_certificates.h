#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Certificates made by OpenSSL for tests that compare with what OpenSSL
// reads: a fresh self-signed P-256 certificate in PEM whose notAfter is
// `notAfter` (seconds since the epoch), with `name` as its common name.
std::string openSslCertificatePem(int64_t notAfter, const std::string& name = "test", int64_t notBefore = 0);

// The same with `nameBytes`, unchecked, as the common name's UTF8String: a
// hostile name of any bytes and length.
std::string openSslCertificatePemWithRawName(int64_t notAfter, const std::string& nameBytes);

// The notAfter of the first certificate in `pem`, as OpenSSL reads it.
std::optional<int64_t> openSslNotAfter(const std::string& pem);
std::optional<int64_t> openSslNotBefore(const std::string& pem);

// The first certificate's names as `openssl x509 -nameopt RFC2253` prints
// them and its serial in hexadecimal as `openssl x509 -serial` does.
struct OpenSslIdentity {
  std::string subject;
  std::string issuer;
  std::string serial;
};
std::optional<OpenSslIdentity> openSslIdentity(const std::string& pem);

