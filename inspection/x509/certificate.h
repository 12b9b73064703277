#pragma once

// The X.509 layer (namespace x509): the strict parser of a certificate that
// keeps its facts (validity, serial, names, whether it is a CA), the rules of its parts (names, general names, times,
// public keys, extensions), each rule's refusal listed with its sentence
// beside its check, and the Refusal (refusal.h) that tells which rule refused
// a certificate and where. It uses der and ec.

#include <cstdint>
#include <span>

// The certificate's own rules: X(rule, sentence), as refusal.h gathers them.
#define X509_CERTIFICATE_REFUSALS(X)                                                                       \
  X(kTrailingBytes,                                                                                        \
    "{length} bytes follow the certificate inside its PEM block (OpenSSL's trust settings, or a second "   \
    "certificate in the same block); write the certificate alone, e.g. with openssl x509 -in FILE -out "   \
    "NEW.pem")                                                                                             \
  X(kVersion, "the version field holds {integer}; only 0, 1 and 2 (versions 1 to 3) exist")                \
  X(kNegativeSerial,                                                                                       \
    "the serial number is negative; RFC 5280 serials are positive, so the issuer must re-issue the "       \
    "certificate")                                                                                         \
  X(kAlgorithmMismatch, "the signature algorithm inside the signed part differs from the one outside it")  \
  X(kTimeType, "the time is {found}, not a UTCTime or GeneralizedTime")                                    \
  X(kUniqueIdInV1, "a version 1 certificate carries a unique identifier, which only versions 2 and 3 may") \
  X(kExtensionsNotV3, "a certificate of version 1 or 2 carries extensions, which only version 3 may")      \
  X(kSignatureValue, "the signature value is not a well-formed BIT STRING")

// After the list, so that refusal.h, which gathers it, may come first or not.
#include "inspection/x509/refusal.h"

namespace x509 {

struct Refusal;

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
