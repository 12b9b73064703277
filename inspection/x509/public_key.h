#pragma once

#include <cstdint>

#include "inspection/der/der.h"
#include "inspection/x509/refusal.h"

namespace x509 {

// Whether `spki`, the contents of a SubjectPublicKeyInfo SEQUENCE, is well
// formed and, for RSA, DSA, the NIST curves P-224 to P-521 and Ed25519, holds
// a usable key. Keys of other algorithms are accepted as they are.
[[nodiscard]] bool isValidPublicKeyInfo(der::Input spki, Refusal& refusal);
[[nodiscard]] bool isValidPublicKeyInfo(der::Input spki);

}  // namespace x509
