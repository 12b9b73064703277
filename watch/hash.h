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

// A 64-bit hash of `bytes`, sixteen at a time with one wide multiply each:
// half the rounds of hashBytes, for the longer texts a run keeps once each
// (certificates' info labels). hashBytes stays for the hashes that must keep
// their values from one version to the next (the warnings' in the states file).
inline uint64_t hashLongBytes(std::string_view bytes) {
  __extension__ typedef unsigned __int128 Wide;
  constexpr uint64_t kFirst = 0xa0761d6478bd642fu;
  constexpr uint64_t kSecond = 0xe7037ed1a0b428dbu;
  const auto mix = [](uint64_t a, uint64_t b) {
    const Wide product = static_cast<Wide>(a) * b;
    return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
  };
  const auto load = [](const char* at, size_t size) {
    uint64_t word = 0;
    std::memcpy(&word, at, size);
    return word;
  };
  const size_t size = bytes.size();
  const char* at = bytes.data();
  const char* const end = at + size;
  uint64_t hash = kFirst ^ size;
  uint64_t a = 0;
  uint64_t b = 0;
  if (size >= 16) {
    for (; end - at > 16; at += 16) hash = mix(load(at, 8) ^ kSecond, load(at + 8, 8) ^ hash);
    // The last sixteen bytes, some read again.
    a = load(end - 16, 8);
    b = load(end - 8, 8);
  } else if (size >= 8) {
    a = load(at, 8);
    b = load(end - 8, 8);
  } else if (size >= 4) {
    a = load(at, 4);
    b = load(end - 4, 4);
  } else if (size > 0) {
    a = static_cast<uint64_t>(static_cast<uint8_t>(at[0])) << 16 |
        static_cast<uint64_t>(static_cast<uint8_t>(at[size / 2])) << 8 | static_cast<uint8_t>(end[-1]);
  }
  return mix(a ^ kSecond ^ size, b ^ hash);
}

}  // namespace watch
