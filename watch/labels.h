#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "watch/string_list.h"

// Labels were file names once, and the longest is still the longest name.
inline constexpr size_t kMaxLabelBytes = 255;
// Deeper than any path can be.
inline constexpr uint32_t kMaxMinElements = 4096;

struct Labelling {
  StringList labels;  // one per path, in the order of the paths, all distinct
  // The lines that say which labels were shortened or numbered, without the
  // program's prefix.
  std::vector<std::string> messages;
};

// Labels each of `paths` (normalised and distinct) with the shortest tail of
// at least `minElements` path elements that no other path ends with (the
// whole path when it is itself a tail of another), its elements joined by
// ':'. The labels depend on the set of paths, not on their order.
[[nodiscard]] Labelling labelPaths(std::span<const std::string_view> paths, uint32_t minElements);
