#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "inspection/pem/vector_level.h"

namespace pem {

// Base64 with the standard alphabet ("+" and "/") and required "=" padding.
// Spaces, tabs, carriage returns and line feeds are ignored wherever they
// stand, also after the padding; any other stray byte makes the text invalid.

// Every function takes the vector level to work at (vector_level.h); each
// level gives the same results.

// How far from its start a text can be a base64 body: `length` bytes, up to
// the first byte that no body may hold where it stands (or the end), and
// whether those bytes are a valid body, decoding to `decodedSize` bytes. The
// digits run up to `digitsEnd`, where the padding starts.
struct Base64Prefix {
  size_t length = 0;
  size_t digitsEnd = 0;
  std::optional<size_t> decodedSize;
};

// Checks the longest prefix of `text` that can be a body; stops at the first
// byte that ends it, so a caller may probe long texts cheaply.
[[nodiscard]] Base64Prefix checkBase64Prefix(std::string_view text, VectorLevel level);

// Decodes the prefix of `text` that checkBase64Prefix accepted to `out`,
// which may be text.data() itself: the decoded bytes never overtake the text
// they come from. Otherwise `out` needs decodedSize + kBase64OutputSlack bytes.
void decodeCheckedBase64(std::string_view text, const Base64Prefix& prefix, uint8_t* out, VectorLevel level);

// Checks and decodes the same prefix in one pass to `out`, which needs room
// for text.size() / 4 * 3 + kBase64OutputSlack bytes and is written also when
// the prefix is no valid body. Its digitsEnd is its length. Nothing is written
// for bytes past the first that is no base64 digit, blank or padding, so the
// text up to that byte may stand for text.size() in that room.
[[nodiscard]] Base64Prefix decodeBase64PrefixTo(std::string_view text, uint8_t* out, VectorLevel level);

// Bytes that a decode may write past the decoded ones.
inline constexpr size_t kBase64OutputSlack = 8;

// Decodes `text` over its own bytes, which the decoded bytes never overtake,
// and returns how many there are; they start at text.data(). `text` is
// written only on success.
[[nodiscard]] std::optional<size_t> decodeBase64InPlace(std::span<char> text, VectorLevel level);

}  // namespace pem
