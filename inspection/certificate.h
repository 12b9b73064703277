#pragma once

#include <cstdint>
#include <span>

#include "inspection/refusal.h"

// Parses `der` as exactly one strict-DER X.509 certificate and stores its
// notAfter in seconds since the Unix epoch. Nothing else of the certificate is
// kept.
[[nodiscard]] bool parseCertificateNotAfter(std::span<const uint8_t> der, int64_t& notAfter);
// The same, telling in `refusal` why a certificate was refused.
[[nodiscard]] bool parseCertificateNotAfter(std::span<const uint8_t> der, int64_t& notAfter, Refusal& refusal);
