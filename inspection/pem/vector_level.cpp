/*
 * Asks the CPU at run time which vector levels it can execute. A single predicate decides for one
 * level; detection tries it from widest to narrowest and stops at the first hit, while the listing
 * walks the other way and keeps every hit.
 */
#include "inspection/pem/vector_level.h"

namespace pem {

namespace {

bool runs(VectorLevel level) {
  switch (level) {
    case VectorLevel::kScalar:
      return true;
#if defined(__x86_64__)
    case VectorLevel::kSsse3:
      // POPCNT has its own CPU feature bit, so it is tested beside the vector extension.
      return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
    case VectorLevel::kAvx2:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
#else
    // On other architectures detection therefore ends at scalar.
    default:
      return false;
#endif
  }
  return false;
}

}  // namespace

VectorLevel detectVectorLevel() {
  if (runs(VectorLevel::kAvx2)) return VectorLevel::kAvx2;
  if (runs(VectorLevel::kSsse3)) return VectorLevel::kSsse3;
  return VectorLevel::kScalar;
}

std::vector<VectorLevel> supportedVectorLevels() {
  std::vector<VectorLevel> levels;
  for (VectorLevel level : {VectorLevel::kScalar, VectorLevel::kSsse3, VectorLevel::kAvx2}) {
    if (runs(level)) levels.push_back(level);
  }
  return levels;
}

std::string_view vectorLevelName(VectorLevel level) {
  switch (level) {
    case VectorLevel::kScalar:
      return "scalar";
    case VectorLevel::kSsse3:
      return "ssse3";
    case VectorLevel::kAvx2:
      return "avx2";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return "unknown";
}

}  // namespace pem
