#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// Base64 with the standard alphabet ("+" and "/") and required "=" padding.
// Spaces, tabs, carriage returns and line feeds are ignored wherever they
// stand, also after the padding; any other stray byte makes the text invalid.

// The number of bytes `text` decodes to, or nothing when it is invalid. Stops
// at the first invalid byte, so a caller may probe long texts cheaply.
[[nodiscard]] std::optional<size_t> base64DecodedSize(std::string_view text);

// Decodes `text` into `out`, reusing its capacity. `out` is written only on
// success.
[[nodiscard]] bool decodeBase64(std::string_view text, std::vector<uint8_t>& out);
