#include "watch/shared_tails.h"

#include <string.h>

#include <algorithm>
#include <cstring>
#include <cstddef>
#include <span>
#include <string_view>

#include "watch/hash.h"
#include "watch/radix_sort.h"

namespace watch {

namespace {

// A path still sharing its tail with others, in a round of sharedTails.
struct KeyedTail {
  uint32_t key;    // the hash of its group and its next element
  uint32_t path;
  uint32_t end;    // where the tail it shares so far starts: its '/', or the path's end
  uint32_t group;  // the tail it shares so far
};

// The '/' before the element that ends at `end` in a normalised path.
uint32_t slashBefore(std::string_view path, uint32_t end) {
  return static_cast<uint32_t>(static_cast<const char*>(memrchr(path.data(), '/', end)) - path.data());
}

}  // namespace

std::optional<size_t> oneFolderEnd(const StringList& paths) {
  if (paths.size() == 0) return std::nullopt;
  const std::string_view first = paths[0];
  if (first.size() < 2) return std::nullopt;
  const size_t folder = slashBefore(first, static_cast<uint32_t>(first.size()));
  for (size_t i = 1; i < paths.size(); ++i) {
    const std::string_view path = paths[i];
    if (path.size() <= folder + 1 || path[folder] != '/' || std::memcmp(path.data(), first.data(), folder) != 0 ||
        std::memchr(path.data() + folder + 1, '/', path.size() - folder - 1) != nullptr) {
      return std::nullopt;
    }
  }
  return folder;
}

std::vector<uint32_t> sharedTails(const StringList& paths, uint32_t keyMask) {
  const size_t count = paths.size();
  std::vector<uint32_t> shared(count, 0);
  if (count < 2 || oneFolderEnd(paths)) return shared;
  std::vector<KeyedTail> keyed;
  keyed.reserve(count);
  // A root "/" has no element; every other normalised path starts with '/'
  // and ends without one.
  for (size_t i = 0; i < count; ++i) {
    if (paths[i].size() > 1) keyed.push_back({0, static_cast<uint32_t>(i), static_cast<uint32_t>(paths[i].size()), 0});
  }
  const auto element = [&](const KeyedTail& item) {
    const uint32_t slash = slashBefore(paths[item.path], item.end);
    return paths[item.path].substr(slash + 1, item.end - slash - 1);
  };
  const auto same = [&](const KeyedTail& a, const KeyedTail& b) {
    return a.group == b.group && element(a) == element(b);
  };
  std::vector<KeyedTail> scratch;
  uint32_t nextGroup = 1;
  for (uint32_t round = 1; keyed.size() > 1; ++round) {
    for (KeyedTail& item : keyed) {
      const uint64_t hash = hashBytes(element(item), item.group);
      item.key = static_cast<uint32_t>(hash ^ hash >> 32) & keyMask;
    }
    sortByKey(std::span(keyed), scratch);
    // The paths that go on are moved to the front; none overtakes one not yet read.
    size_t kept = 0;
    for (size_t start = 0; start < keyed.size();) {
      size_t end = start + 1;
      bool alike = true;
      while (end < keyed.size() && keyed[end].key == keyed[start].key) {
        alike = alike && same(keyed[start], keyed[end]);
        ++end;
      }
      if (!alike) {
        // Equal hashes of different tails: apart by the tails themselves.
        std::sort(keyed.begin() + static_cast<std::ptrdiff_t>(start), keyed.begin() + static_cast<std::ptrdiff_t>(end),
                  [&](const KeyedTail& a, const KeyedTail& b) {
                    return a.group != b.group ? a.group < b.group : element(a) < element(b);
                  });
      }
      for (size_t first = start; first < end;) {
        size_t last = first + 1;
        while (last < end && (alike || same(keyed[first], keyed[last]))) ++last;
        if (last - first > 1) {
          const uint32_t group = nextGroup++;
          for (size_t k = first; k < last; ++k) {
            const KeyedTail item = keyed[k];
            shared[item.path] = round;
            const uint32_t slash = slashBefore(paths[item.path], item.end);
            if (slash > 0) keyed[kept++] = {0, item.path, slash, group};
          }
        }
        first = last;
      }
      start = end;
    }
    keyed.resize(kept);
  }
  return shared;
}

}  // namespace watch
