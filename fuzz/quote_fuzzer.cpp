// Quoting the base name of any byte string gives a double-quoted, valid UTF-8
// label value without raw control characters whose only escapes are \\ \" and
// \n, as the node exporter requires. It reads back to the base name, each
// character in the one form the quoting rules give it: a quote, a backslash
// and a line feed as \" \\ and \n, printable characters as themselves, and
// any other as its escape text (\t, \xe9, \u00a0, ...) behind a doubled
// backslash. ASCII text found plain is exactly the ASCII text that is its own
// quoting.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "metrics/base_name.h"
#include "metrics/printable.h"
#include "metrics/quote.h"

namespace {

// The last path element, "/" the only separator, written from the rules.
std::string_view referenceBaseName(std::string_view path) {
  if (path.empty()) return ".";
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return "/";
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The length of the well-formed UTF-8 sequence at the start of `text` (Unicode
// Table 3-7), storing its code point, or 0 when there is none.
size_t decodeUtf8(std::string_view text, char32_t& codePoint) {
  if (text.empty()) return 0;
  auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  uint8_t lead = byte(0);
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  size_t length = 0;
  uint8_t low = 0x80;
  uint8_t high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  char32_t value = lead & (0x7f >> length);
  for (size_t i = 1; i < length; ++i) {
    if (i > 1 && (byte(i) < 0x80 || byte(i) > 0xbf)) return 0;
    value = (value << 6) | (byte(i) & 0x3f);
  }
  codePoint = value;
  return length;
}

void appendUtf8(std::string& out, char32_t c) {
  auto put = [&](uint32_t b) { out.push_back(static_cast<char>(static_cast<uint8_t>(b))); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xc0 | (c >> 6));
    put(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    put(0xe0 | (c >> 12));
    put(0x80 | ((c >> 6) & 0x3f));
    put(0x80 | (c & 0x3f));
  } else {
    put(0xf0 | (c >> 18));
    put(0x80 | ((c >> 12) & 0x3f));
    put(0x80 | ((c >> 6) & 0x3f));
    put(0x80 | (c & 0x3f));
  }
}

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

// Reads `count` lower-case hexadecimal digits at `text[at]`.
bool readHex(std::string_view text, size_t at, size_t count, char32_t& value) {
  if (text.size() - at < count) return false;
  value = 0;
  for (size_t i = at; i < at + count; ++i) {
    char c = text[i];
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else {
      return false;
    }
    value = value * 16 + digit;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view path(reinterpret_cast<const char*>(data), size);
  std::string_view name = metrics::baseName(path);
  FUZZ_CHECK(name == referenceBaseName(path));

  const bool ascii = std::all_of(path.begin(), path.end(), [](char byte) { return static_cast<uint8_t>(byte) < 0x80; });
  const std::string quotedPath = metrics::quoteLabelValue(path);
  const bool ownQuoting = quotedPath.size() == path.size() + 2 && quotedPath.compare(1, path.size(), path) == 0;
  FUZZ_CHECK(metrics::isPlainAsciiLabelText(path) == (ascii && ownQuoting));

  std::string out = "file=";
  metrics::appendQuotedLabelValue(out, name);
  FUZZ_CHECK(out.starts_with("file="));
  std::string_view quoted = std::string_view(out).substr(5);
  FUZZ_CHECK(metrics::quoteLabelValue(name) == quoted);
  FUZZ_CHECK(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"');
  std::string_view inner = quoted.substr(1, quoted.size() - 2);

  // What the text format sees: only \\ \" and \n, no bare quote, and raw
  // characters that are well-formed, printable and no controls.
  for (size_t i = 0; i < inner.size();) {
    if (inner[i] == '\\') {
      FUZZ_CHECK(i + 1 < inner.size());
      char next = inner[i + 1];
      FUZZ_CHECK(next == '\\' || next == '"' || next == 'n');
      i += 2;
      continue;
    }
    char32_t c = 0;
    size_t length = decodeUtf8(inner.substr(i), c);
    FUZZ_CHECK(length > 0);
    FUZZ_CHECK(c != '"' && !isControl(c) && metrics::isPrintable(c));
    i += length;
  }

  // Reading back. A doubled backslash is the name's own backslash when the name
  // has one there, and otherwise begins the text of an escape.
  std::string decoded;
  size_t i = 0;
  while (i < inner.size()) {
    if (inner[i] != '\\') {
      char32_t ignored = 0;
      size_t length = decodeUtf8(inner.substr(i), ignored);
      decoded.append(inner.substr(i, length));
      i += length;
      continue;
    }
    char kind = inner[i + 1];
    i += 2;
    if (kind == '"' || kind == 'n') {
      decoded.push_back(kind == 'n' ? '\n' : '"');
      continue;
    }
    FUZZ_CHECK(decoded.size() < name.size());
    if (name[decoded.size()] == '\\') {
      decoded.push_back('\\');
      continue;
    }
    FUZZ_CHECK(i < inner.size());
    kind = inner[i++];
    char32_t value = 0;
    switch (kind) {
      case 'a': decoded.push_back('\a'); break;
      case 'b': decoded.push_back('\b'); break;
      case 't': decoded.push_back('\t'); break;
      case 'v': decoded.push_back('\v'); break;
      case 'f': decoded.push_back('\f'); break;
      case 'r': decoded.push_back('\r'); break;
      case 'x': {
        FUZZ_CHECK(readHex(inner, i, 2, value));
        i += 2;
        if (value < 0x80) {
          // Only the controls without a letter of their own.
          FUZZ_CHECK((value < 0x20 && !(value >= 0x07 && value <= 0x0d)) || value == 0x7f);
        } else {
          // A byte that does not start a well-formed sequence where it stands.
          char32_t ignored = 0;
          FUZZ_CHECK(decodeUtf8(name.substr(decoded.size()), ignored) == 0);
        }
        decoded.push_back(static_cast<char>(static_cast<uint8_t>(value)));
        break;
      }
      case 'u':
        FUZZ_CHECK(readHex(inner, i, 4, value));
        i += 4;
        FUZZ_CHECK(value >= 0x80 && (value < 0xd800 || value > 0xdfff) && !metrics::isPrintable(value));
        appendUtf8(decoded, value);
        break;
      case 'U':
        FUZZ_CHECK(readHex(inner, i, 8, value));
        i += 8;
        FUZZ_CHECK(value >= 0x10000 && value <= 0x10ffff && !metrics::isPrintable(value));
        appendUtf8(decoded, value);
        break;
      default:
        FUZZ_CHECK(false && "unknown escape");
    }
  }
  FUZZ_CHECK(decoded == name);
  return 0;
}
