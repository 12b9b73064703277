#pragma once

#include <cstdint>
#include <span>

enum class NamedCurve { p224, p256, p384, p521 };

// Whether `point` (the subjectPublicKey bytes) is an uncompressed point
// 0x04 || X || Y with coordinates below the field prime that lies on `curve`.
[[nodiscard]] bool isUncompressedPointOnCurve(NamedCurve curve, std::span<const uint8_t> point);
