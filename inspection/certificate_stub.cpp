// Placeholder until the real parser lands.
#include "inspection/certificate.h"

bool parseCertificateNotAfter(std::span<const uint8_t>, int64_t&) { return false; }
