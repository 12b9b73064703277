#include "watch/shared_tails.h"

#include <string.h>

#include <algorithm>
#include <cstddef>

#include "watch/hash.h"

namespace {

// A path in a round of sharedTails.
struct Keyed {
  uint64_t key;    // the hash of its group and its next element
  uint32_t path;
  uint32_t slash;  // the '/' before its next element
};

}  // namespace

std::vector<uint32_t> sharedTails(const StringList& paths, uint64_t keyMask) {
  const size_t count = paths.size();
  std::vector<uint32_t> shared(count, 0);
  std::vector<uint32_t> ends(count);    // where the tail shared so far starts: its '/', or the end
  std::vector<uint32_t> groups(count);  // the group of the tail shared so far
  std::vector<uint32_t> active;
  for (size_t i = 0; i < count; ++i) {
    ends[i] = static_cast<uint32_t>(paths[i].size());
    if (paths[i].size() > 1) active.push_back(static_cast<uint32_t>(i));
  }
  // A root "/" has no element; every other normalised path starts with '/'
  // and ends without one.
  if (active.size() < 2) return shared;
  const auto element = [&](uint32_t path, uint32_t slash) {
    return paths[path].substr(slash + 1, ends[path] - slash - 1);
  };
  std::vector<Keyed> keyed;
  std::vector<uint32_t> next;
  uint32_t nextGroup = 1;
  for (uint32_t round = 1; active.size() > 1; ++round) {
    keyed.clear();
    for (uint32_t path : active) {
      const std::string_view text = paths[path];
      const char* before = static_cast<const char*>(memrchr(text.data(), '/', ends[path]));
      const auto slash = static_cast<uint32_t>(before - text.data());
      keyed.push_back({hashBytes(text.substr(slash + 1, ends[path] - slash - 1), groups[path]) & keyMask, path, slash});
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
      return a.key != b.key ? a.key < b.key : a.path < b.path;
    });
    const auto same = [&](const Keyed& a, const Keyed& b) {
      return groups[a.path] == groups[b.path] && element(a.path, a.slash) == element(b.path, b.slash);
    };
    next.clear();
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
                  [&](const Keyed& a, const Keyed& b) {
                    if (groups[a.path] != groups[b.path]) return groups[a.path] < groups[b.path];
                    return element(a.path, a.slash) < element(b.path, b.slash);
                  });
      }
      for (size_t first = start; first < end;) {
        size_t last = first + 1;
        while (last < end && (alike || same(keyed[first], keyed[last]))) ++last;
        if (last - first > 1) {
          const uint32_t group = nextGroup++;
          for (size_t k = first; k < last; ++k) {
            const Keyed& item = keyed[k];
            shared[item.path] = round;
            groups[item.path] = group;
            ends[item.path] = item.slash;
            if (item.slash > 0) next.push_back(item.path);
          }
        }
        first = last;
      }
      start = end;
    }
    active.swap(next);
  }
  return shared;
}
