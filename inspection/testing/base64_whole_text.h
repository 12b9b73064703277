#pragma once

// The base64 decoder's prefix functions applied to a whole text, as tests,
// fuzzers and benchmarks want them: the text is a valid body end to end, or
// refused.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "inspection/pem/vector_level.h"

namespace base64test {

// The number of bytes `text` decodes to, or nothing when it is invalid.
[[nodiscard]] std::optional<size_t> base64DecodedSize(std::string_view text, pem::VectorLevel level);

// Checks, then decodes `text` into `out`, reusing its capacity. `out` is
// written only on success.
[[nodiscard]] bool decodeBase64(std::string_view text, std::vector<uint8_t>& out, pem::VectorLevel level);

// Checks and decodes `text` to `out` in one pass, and returns how many bytes
// there are. `out` needs room for text.size() / 4 * 3 + kBase64OutputSlack
// bytes and may be written also when the text is invalid.
[[nodiscard]] std::optional<size_t> decodeBase64To(std::string_view text, uint8_t* out, pem::VectorLevel level);

}  // namespace base64test
