#pragma once

// The X.509 layer (namespace x509): the strict parser of a certificate that
// takes its notAfter, the rules of its parts (names, general names, times,
// public keys, extensions), and the Refusal that tells which rule refused a
// certificate and where. It uses der and ec.

#include <cstdint>
#include <span>

#include "inspection/x509/refusal.h"

namespace x509 {

// Parses `der` as exactly one strict-DER X.509 certificate and stores its
// notAfter in seconds since the Unix epoch. Nothing else of the certificate is
// kept.
[[nodiscard]] bool parseCertificateNotAfter(std::span<const uint8_t> der, int64_t& notAfter);
// The same, telling in `refusal` why a certificate was refused.
[[nodiscard]] bool parseCertificateNotAfter(std::span<const uint8_t> der, int64_t& notAfter, Refusal& refusal);

// What the parser can tell besides the notAfter, for the callers that ask.
struct CertificateFacts {
  int64_t notAfter = 0;
  bool isCa = false;  // basicConstraints with cA TRUE
};

// The same rules as parseCertificateNotAfter, also keeping the facts, which
// the calls above never look for. `facts` is written only on success.
[[nodiscard]] bool parseCertificateFacts(std::span<const uint8_t> der, CertificateFacts& facts);

}  // namespace x509
