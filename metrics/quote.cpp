#include "metrics/quote.h"

#include <cstdint>
#include <cstring>

#include "metrics/printable.h"

namespace metrics {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Appends the escape `\letter`, its backslash doubled so that the text format,
// which knows no escape but \\ \" and \n, reads it as the escape text itself.
void appendEscapeText(std::string& out, char letter) {
  out.push_back('\\');
  out.push_back('\\');
  out.push_back(letter);
}

// Appends the escape text `\letter` and `digits` lower-case hexadecimal digits of `value`.
void appendHexEscape(std::string& out, char letter, char32_t value, int digits) {
  appendEscapeText(out, letter);
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    out.push_back(kHexDigits[(value >> shift) & 0xF]);
  }
}

// The letter of the short escape of an ASCII control other than the line feed,
// or 0 if it has none.
char shortEscape(unsigned char byte) {
  switch (byte) {
    case 0x07: return 'a';
    case 0x08: return 'b';
    case 0x09: return 't';
    case 0x0B: return 'v';
    case 0x0C: return 'f';
    case 0x0D: return 'r';
    default: return 0;
  }
}

// Decodes the well-formed UTF-8 sequence that starts at text[at], whose first
// byte is 0x80 or above, following the Unicode Standard's Table 3-7. Returns its
// length, or 0 when no well-formed sequence starts there.
size_t decodeSequence(std::string_view text, size_t at, char32_t& codePoint) {
  auto lead = static_cast<unsigned char>(text[at]);
  size_t continuations;
  char32_t value;
  unsigned char low = 0x80;  // the range allowed for the second byte
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuations = 1;
    value = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuations = 2;
    value = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuations = 3;
    value = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (text.size() - at - 1 < continuations) return 0;
  for (size_t i = 1; i <= continuations; ++i) {
    auto byte = static_cast<unsigned char>(text[at + i]);
    if (byte < low || byte > high) return 0;
    value = (value << 6) | (byte & 0x3Fu);
    low = 0x80;
    high = 0xBF;
  }
  codePoint = value;
  return continuations + 1;
}

constexpr uint64_t kEachByte = 0x0101010101010101;
constexpr uint64_t kHighBits = 0x8080808080808080;

// Whether some byte of `word` is below `limit` (at most 0x80).
constexpr uint64_t someByteBelow(uint64_t word, uint64_t limit) { return (word - kEachByte * limit) & ~word & kHighBits; }
constexpr uint64_t someByteIs(uint64_t word, uint64_t value) { return someByteBelow(word ^ (kEachByte * value), 1); }

// Whether each of the 8 bytes at `bytes` is copied as itself, checked at
// once: printable ASCII but for `"` and `\`.
inline bool eightPlainBytes(const char* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return ((word & kHighBits) | someByteBelow(word, 0x20) | someByteIs(word, 0x7F) | someByteIs(word, '"') |
          someByteIs(word, '\\')) == 0;
}

// Whether `byte` is copied as itself, alone.
inline bool plainByte(unsigned char byte) { return byte >= 0x20 && byte <= 0x7E && byte != '"' && byte != '\\'; }

// Inlined into both callers: a call for the quoting alone would cost every
// label of the probe's run a call and a return.
[[gnu::always_inline]] inline void appendEscaped(std::string& out, std::string_view text) {
  // Bytes copied unchanged are gathered into one run and appended together.
  size_t runStart = 0;
  size_t at = 0;
  while (at < text.size()) {
    while (text.size() - at >= 8 && eightPlainBytes(text.data() + at)) at += 8;
    // A tail shorter than a word: the last eight bytes, read again in part.
    if (at == text.size() || (text.size() - at < 8 && text.size() >= 8 && eightPlainBytes(text.data() + text.size() - 8))) {
      at = text.size();
      break;
    }
    auto byte = static_cast<unsigned char>(text[at]);
    if (plainByte(byte)) {
      ++at;
      continue;
    }
    char32_t codePoint = 0;
    size_t length = byte < 0x80 ? 1 : decodeSequence(text, at, codePoint);
    if (length > 1 && isPrintable(codePoint)) {
      at += length;
      continue;
    }
    out.append(text.data() + runStart, at - runStart);
    if (byte == '"' || byte == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(byte));
    } else if (byte == '\n') {
      out.append("\\n");
    } else if (length == 1 && shortEscape(byte) != 0) {
      appendEscapeText(out, shortEscape(byte));
    } else if (length <= 1) {
      // An ASCII control, or a byte that begins no well-formed sequence.
      appendHexEscape(out, 'x', byte, 2);
      length = 1;
    } else if (codePoint <= 0xFFFF) {
      appendHexEscape(out, 'u', codePoint, 4);
    } else {
      appendHexEscape(out, 'U', codePoint, 8);
    }
    at += length;
    runStart = at;
  }
  out.append(text.data() + runStart, at - runStart);
}

}  // namespace

void appendEscapedLabelText(std::string& out, std::string_view text) { appendEscaped(out, text); }

void appendQuotedLabelValue(std::string& out, std::string_view text) {
  out.push_back('"');
  appendEscaped(out, text);
  out.push_back('"');
}

bool isPlainAsciiLabelText(std::string_view text) {
  size_t at = 0;
  for (; text.size() - at >= 8; at += 8) {
    if (!eightPlainBytes(text.data() + at)) return false;
  }
  if (at == text.size()) return true;
  // A tail shorter than a word: the last eight bytes, read again in part.
  if (text.size() >= 8) return eightPlainBytes(text.data() + text.size() - 8);
  for (; at < text.size(); ++at) {
    if (!plainByte(static_cast<unsigned char>(text[at]))) return false;
  }
  return true;
}

std::string quoteLabelValue(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  appendQuotedLabelValue(quoted, text);
  return quoted;
}

}  // namespace metrics
