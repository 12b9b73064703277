#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

// A 64-bit hash of `bytes`, eight at a time, after `seed`. Its users confirm
// equal hashes by comparing the bytes, so a poor spread costs time, never a
// wrong answer.
inline uint64_t hashBytes(std::string_view bytes, uint64_t seed) {
  constexpr uint64_t kMultiplier = 0xbf58476d1ce4e5b9u;
  uint64_t hash = (seed + 0x9e3779b97f4a7c15u) * kMultiplier ^ bytes.size();
  while (!bytes.empty()) {
    uint64_t word = 0;
    const size_t take = std::min<size_t>(8, bytes.size());
    std::memcpy(&word, bytes.data(), take);
    bytes.remove_prefix(take);
    hash = (hash ^ word) * kMultiplier;
    hash ^= hash >> 31;
  }
  return hash;
}
