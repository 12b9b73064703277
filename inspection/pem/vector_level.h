#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace pem {

// How wide the PEM search and the base64 decoder work: a byte at a time, 16
// bytes (SSE2 for the line scans, SSSE3 and POPCNT for base64) or 32 bytes
// (AVX2 and POPCNT, with 16-byte scans where there is nothing wider). Every
// level gives the same results. A run detects its level once and hands it
// down, so that tests can run each level the processor has.
enum class VectorLevel : uint8_t { kScalar, kSsse3, kAvx2 };

// The widest level this processor runs.
[[nodiscard]] VectorLevel detectVectorLevel();

// Every level this processor runs, the scalar one first.
[[nodiscard]] std::vector<VectorLevel> supportedVectorLevels();

[[nodiscard]] std::string_view vectorLevelName(VectorLevel level);

}  // namespace pem
