#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "watch/string_list.h"

namespace watch {

// For each of distinct normalised paths, the most trailing elements it
// shares with another path. Paths all in one folder share none. Else in
// rounds k = 1, 2, ...: the paths that shared k - 1 elements with others are
// grouped by a hash of their group and their k-th element from the end,
// confirmed by comparing the elements; those still grouped with another
// share k and go on. Each round looks at one element of each path still in
// it, so the work is in the elements looked at. `keyMask` narrows the
// hashes, for tests: the answer is the same whatever their spread.
[[nodiscard]] std::vector<uint32_t> sharedTails(const StringList& paths, uint32_t keyMask = ~uint32_t{0});

// Where the folder that every one of `paths` (normalised) is an element of
// ends, at its last '/', when there is one: most runs watch one folder's
// files, which one look at each tells.
[[nodiscard]] std::optional<size_t> oneFolderEnd(const StringList& paths);

}  // namespace watch
