#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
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
  // A byte that all keys share orders nothing: one look at the keys tells
  // which bytes are passed over.
  const auto first = items[0].key;
  decltype(items[0].key) differing = 0;
  for (const Item& item : items) differing |= item.key ^ first;
  scratch.resize(items.size());
  Item* from = items.data();
  Item* to = scratch.data();
  const size_t count = items.size();
  for (unsigned shift = 0; shift < 8 * sizeof(first); shift += 8) {
    if (((differing >> shift) & 0xff) == 0) continue;
    size_t starts[256] = {};
    for (size_t i = 0; i < count; ++i) ++starts[(from[i].key >> shift) & 0xff];
    size_t start = 0;
    for (size_t& bucket : starts) start += std::exchange(bucket, start);
    for (size_t i = 0; i < count; ++i) to[starts[(from[i].key >> shift) & 0xff]++] = from[i];
    std::swap(from, to);
  }
  if (from != items.data()) std::copy(from, from + count, items.data());
}

}  // namespace watch
