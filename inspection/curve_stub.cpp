// Placeholder until the real check lands.
#include "inspection/curve.h"

bool isUncompressedPointOnCurve(NamedCurve, std::span<const uint8_t>) { return false; }
