/*
 * Parses a bounded decimal count and words the same bound for messages.
 */
#include "watch/number.h"

namespace watch {

std::optional<uint32_t> parseCount(std::string_view text, uint32_t max) {
  if (text.empty() || text[0] == '0') return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Checked at each digit, so value never passes 10 * max + 9, far within 64 bits.
    if (value > max) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

std::string countWords(uint32_t max) {
  std::string words = "a whole number from 1 to ";
  return words.append(std::to_string(max));
}

}  // namespace watch
