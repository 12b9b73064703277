#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace watch {

// A 64-bit hash of `bytes`, eight at a time, after `seed`. Its users confirm
// equal hashes by comparing the bytes, so a poor spread costs time, never a
// wrong answer.
inline uint64_t hashBytes(std::string_view bytes, uint64_t seed) {
  constexpr uint64_t kMultiplier = 0xbf58476d1ce4e5b9u;
  uint64_t hash = (seed + 0x9e3779b97f4a7c15u) * kMultiplier ^ bytes.size();
  const char* at = bytes.data();
  size_t left = bytes.size();
  for (; left >= 8; left -= 8, at += 8) {
    uint64_t word;
    std::memcpy(&word, at, 8);
    hash = (hash ^ word) * kMultiplier;
    hash ^= hash >> 31;
  }
  if (left > 0) {
    uint64_t word = 0;
    for (size_t i = 0; i < left; ++i) word |= uint64_t{static_cast<uint8_t>(at[i])} << (8 * i);
    hash = (hash ^ word) * kMultiplier;
    hash ^= hash >> 31;
  }
  return hash;
}

}  // namespace watch
