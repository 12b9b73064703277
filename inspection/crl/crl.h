#pragma once

// The CRL layer (namespace crl): a certificate revocation list (RFC 5280
// CertificateList) in DER or in a PEM block labelled "X509 CRL", read under
// the certificate parser's strict DER, name and time rules, for its
// thisUpdate and nextUpdate: when nextUpdate passes, the services that check
// the CRL refuse every client. It uses pem, der and x509.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace crl {

struct CrlReading {
  bool readable = false;
  int64_t thisUpdate = 0;      // seconds since the Unix epoch
  bool hasNextUpdate = false;  // the field is optional; a CRL without it never says when it is stale
  int64_t nextUpdate = 0;      // only when hasNextUpdate
  // The issuer Name's whole DER (tag, length, contents), to compare with a
  // certificate's issuer or subject.
  std::span<const uint8_t> issuer;
  size_t revoked = 0;          // entries of revokedCertificates
  size_t entryExtensions = 0;  // crlEntryExtensions over all entries
  std::string error;           // why the file reads 0, one sentence; empty when readable
};

// Whether a PEM block with this label holds a CRL.
[[nodiscard]] bool isCrlLabel(std::string_view label);

// The CRL in `file`: DER when it starts with a SEQUENCE and reads as one,
// else the first X509 CRL PEM block, decoded into `scratch`, which `issuer` then points
// into: keep it unchanged while it is used.
[[nodiscard]] CrlReading readCrl(std::span<const uint8_t> file, std::vector<uint8_t>& scratch);

// The same for exactly one DER CertificateList; `issuer` points into `der`.
[[nodiscard]] CrlReading parseCrlDer(std::span<const uint8_t> der);

}  // namespace crl
