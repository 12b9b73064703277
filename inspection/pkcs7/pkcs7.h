#pragma once

// The PKCS#7 layer (namespace pkcs7): the certificates of a certificates-only
// PKCS#7 SignedData (.p7b, .p7c), in DER or in a PEM block labelled "PKCS7",
// as CAs, Windows and IIS hand out chains. It finds the certificates and
// leaves judging them to x509. It uses pem and der.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "inspection/der/der.h"

namespace pkcs7 {

// The cursor the reader walks with: strict DER today. Windows writes some
// bundles in BER with indefinite lengths; those are refused in words that say
// so until a BER cursor takes this place.
using Cursor = der::Parser;

// The most certificates one file may hold, as the launcher's series per file.
inline constexpr size_t kMaxCertificates = 4096;

struct ContainedCertificate {
  std::string name;               // always "": PKCS#7 gives certificates no names
  std::span<const uint8_t> der;   // one certificate's whole DER, as the file holds it
};

struct Pkcs7Reading {
  // In the order of the file's certificates [0] field.
  std::vector<ContainedCertificate> certificates;
  size_t crls = 0;      // CRLs in the bundle, passed over
  std::string error;    // why the file reads 0, one sentence; empty on success
};

// Whether a PEM block with this label holds a PKCS#7 structure: "PKCS7" as
// openssl crl2pkcs7 writes it, or the older "PKCS #7 SIGNED DATA".
[[nodiscard]] bool isPkcs7Label(std::string_view label);

// Whether `oid`, the contents of an OBJECT IDENTIFIER, is signedData
// (1.2.840.113549.1.7.2), the content type of a bundle.
[[nodiscard]] bool isSignedData(der::Input oid);

// The certificates of `file`: DER when it starts with a SEQUENCE and reads as
// one, else the first PKCS7 PEM block, decoded into `scratch`, which the spans then point
// into: keep it unchanged while they are used.
[[nodiscard]] Pkcs7Reading readPkcs7(std::span<const uint8_t> file, std::vector<uint8_t>& scratch);

// The same for DER bytes; the spans point into `der`.
[[nodiscard]] Pkcs7Reading readPkcs7Der(std::span<const uint8_t> der);

}  // namespace pkcs7
