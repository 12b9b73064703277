#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace watch {

// A whole number from 1 to `max`, in decimal digits only: no sign, no blank,
// no leading zero.
[[nodiscard]] std::optional<uint32_t> parseCount(std::string_view text, uint32_t max);

// What parseCount accepts, for a message: "a whole number from 1 to MAX".
std::string countWords(uint32_t max);

}  // namespace watch
