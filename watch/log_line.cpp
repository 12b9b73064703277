/*
 * Builds bounded log lines: appendLogLine weighs prefix plus text against the limit and leaves
 * both cuts to leadingBytes, which backs up to a character boundary.
 */
#include "watch/log_line.h"

namespace watch {

std::string_view leadingBytes(std::string_view text, size_t bytes) {
  if (text.size() <= bytes) return text;
  // A continuation byte (10xxxxxx) at the cut belongs to the character before it.
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xc0) == 0x80) --bytes;
  return text.substr(0, bytes);
}

void appendLogLine(std::string& out, std::string_view prefix, std::string_view text) {
  const size_t at = out.size();
  out.append(prefix);
  if (prefix.size() + text.size() <= kMaxLogLineBytes) {
    out.append(text);
  } else {
    out.resize(at + leadingBytes(prefix, kMaxLogLineBytes - kCutMark.size()).size());
    // The prefix is served first and text gets the rest: a 27-byte prefix and the 3-byte mark
    // leave 994 of 1024 bytes.
    const size_t room = kMaxLogLineBytes - kCutMark.size() - (out.size() - at);
    out.append(leadingBytes(text, room));
    out.append(kCutMark);
  }
  out.push_back('\n');
}

}  // namespace watch
