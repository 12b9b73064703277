#pragma once

// The X.509 layer (namespace x509): the strict parser of a certificate that
// keeps its facts (validity, serial, names, whether it is a CA), the rules of
// its parts (names, general names, times, public keys, extensions), each
// part's refusals listed with their sentences in its own *_refusals.h beside
// its check, the Refusal (refusal.h) that tells which rule refused a
// certificate and where, and the text of names and serials (name_text.h).
// It uses der and ec.

#include <cstdint>
#include <span>

#include "inspection/x509/refusal.h"

namespace x509 {

// What one walk of an accepted certificate keeps, for the callers that ask:
// the spans point into the DER that was parsed and last as long as it does.
struct Certificate {
  int64_t notBefore = 0;  // seconds since the Unix epoch
  int64_t notAfter = 0;
  der::Input serial;   // the serialNumber INTEGER's contents: never negative
  der::Input issuer;   // the issuer Name's contents, its RDNSequence's elements
  der::Input subject;  // the subject Name's contents
  bool isCa = false;   // basicConstraints with cA TRUE
};

// Parses `der` as exactly one strict-DER X.509 certificate and keeps its
// facts. `certificate` is written only on success.
[[nodiscard]] bool parseCertificate(std::span<const uint8_t> der, Certificate& certificate);
// The same, telling in `refusal` why a certificate was refused.
[[nodiscard]] bool parseCertificate(std::span<const uint8_t> der, Certificate& certificate, Refusal& refusal);

}  // namespace x509
