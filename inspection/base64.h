#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// Base64 with the standard alphabet ("+" and "/") and required "=" padding.
// Spaces, tabs, carriage returns and line feeds are ignored wherever they
// stand, also after the padding; any other stray byte makes the text invalid.

// The ways the text is checked and decoded: one byte or quantum at a time, or
// 16 or 32 bytes at a time with vector instructions. Each gives the same
// results; the probe takes the fastest one the processor has.
enum class Base64Path : uint8_t { kScalar, kSsse3, kAvx2 };

// Whether this processor can take `path`.
[[nodiscard]] bool base64PathRuns(Base64Path path);
[[nodiscard]] Base64Path fastestBase64Path();

// The number of bytes `text` decodes to, or nothing when it is invalid. Stops
// at the first invalid byte, so a caller may probe long texts cheaply.
[[nodiscard]] std::optional<size_t> base64DecodedSize(std::string_view text,
                                                      Base64Path path = fastestBase64Path());

// Decodes `text` into `out`, reusing its capacity. `out` is written only on
// success.
[[nodiscard]] bool decodeBase64(std::string_view text, std::vector<uint8_t>& out,
                                Base64Path path = fastestBase64Path());

// Bytes that decodeBase64To may write past the decoded ones.
inline constexpr size_t kBase64OutputSlack = 8;

// Checks and decodes `text` to `out` in one pass, and returns how many bytes
// there are. `out` needs room for text.size() / 4 * 3 + kBase64OutputSlack
// bytes and may be written also when the text is invalid.
[[nodiscard]] std::optional<size_t> decodeBase64To(std::string_view text, uint8_t* out,
                                                   Base64Path path = fastestBase64Path());

// Decodes `text` over its own bytes, which the decoded bytes never overtake,
// and returns how many there are; they start at text.data(). `text` is
// written only on success.
[[nodiscard]] std::optional<size_t> decodeBase64InPlace(std::span<char> text,
                                                        Base64Path path = fastestBase64Path());
