#pragma once

#include <cstdint>
#include <span>

// Parses `der` as exactly one strict-DER X.509 certificate and stores its
// notAfter in seconds since the Unix epoch. Nothing else of the certificate is
// kept.
[[nodiscard]] bool parseCertificateNotAfter(std::span<const uint8_t> der, int64_t& notAfter);
