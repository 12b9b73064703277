#pragma once

// The elliptic-curve layer (namespace ec): whether a public key's point lies
// on one of the NIST curves P-224, P-256, P-384 and P-521, by arithmetic in
// their prime fields (field.h). It uses no other layer.

#include <cstdint>
#include <span>

namespace ec {

enum class NamedCurve { p224, p256, p384, p521 };

// Whether `point` (the subjectPublicKey bytes) is an uncompressed point
// 0x04 || X || Y with coordinates below the field prime that lies on `curve`.
[[nodiscard]] bool isUncompressedPointOnCurve(NamedCurve curve, std::span<const uint8_t> point);

}  // namespace ec
