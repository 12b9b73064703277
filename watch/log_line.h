#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace watch {

// The longest line the launcher writes, before its line feed: a name of any
// length must not flood the journal, whose own lines are about this long.
inline constexpr size_t kMaxLogLineBytes = 1024;
// What ends a line that was cut, so that no reader takes it for whole.
inline constexpr std::string_view kCutMark = "\u2026";

// The first bytes of `text`, at most `bytes` of them, never ending inside a
// UTF-8 sequence.
[[nodiscard]] std::string_view leadingBytes(std::string_view text, size_t bytes);

// Appends `prefix`, then `text`, then a line feed; a line over
// kMaxLogLineBytes keeps what fits before kCutMark.
void appendLogLine(std::string& out, std::string_view prefix, std::string_view text);

}  // namespace watch
