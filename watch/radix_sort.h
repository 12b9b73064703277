#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace watch {

// Sorts `items` by their member `key` (an unsigned integer), a byte at a
// time from the least significant: time linear in their number whatever the
// keys, so no input can make it slow, and items of equal keys keep their
// order. `scratch` is room it reuses. Few items are sorted by comparison.
template <class Item>
void sortByKey(std::span<Item> items, std::vector<Item>& scratch) {
  constexpr size_t kFewItems = 256;
  if (items.size() <= kFewItems) {
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.key < b.key; });
    return;
  }
  scratch.resize(items.size());
  std::span<Item> from = items;
  std::span<Item> to(scratch);
  for (unsigned shift = 0; shift < 8 * sizeof(items[0].key); shift += 8) {
    size_t counts[257] = {};
    for (const Item& item : from) ++counts[((item.key >> shift) & 0xff) + 1];
    // A byte that all keys share orders nothing.
    if (counts[((from[0].key >> shift) & 0xff) + 1] == from.size()) continue;
    for (size_t i = 1; i < 257; ++i) counts[i] += counts[i - 1];
    for (const Item& item : from) to[counts[(item.key >> shift) & 0xff]++] = item;
    std::swap(from, to);
  }
  if (from.data() != items.data()) std::copy(from.begin(), from.end(), items.begin());
}

}  // namespace watch
