#pragma once

// The elliptic-curve layer (namespace ec): the curves the probe reads, one
// record each, and whether a public key's point lies on one, by arithmetic
// in the curve's prime field (field.h). It uses no other layer.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace ec {

// A curve the probe reads: a key names it by its OID, the words by its name.
struct Curve {
  std::span<const uint8_t> oid;  // the contents of its namedCurve OBJECT IDENTIFIER
  std::string_view name;
  size_t coordinateBytes;  // of X and of Y in an uncompressed point
  // Whether `point` (the subjectPublicKey bytes) is an uncompressed point
  // 0x04 || X || Y with coordinates below the field prime that lies on the
  // curve.
  bool (*isUncompressedPointOnCurve)(std::span<const uint8_t> point);
};

// Every curve the probe reads, one record each.
[[nodiscard]] std::span<const Curve> supportedCurves();

// The curve whose OID is `oid`, all of it; nullptr for any other.
[[nodiscard]] const Curve* findCurve(std::span<const uint8_t> oid);

}  // namespace ec
