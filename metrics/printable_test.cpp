/*
 * Checks isPrintable and quoteLabelValue against the general categories in the installed
 * UnicodeData.txt, walking the code points upward from zero. The categories are loaded into one
 * vector indexed by code point, so loading must succeed before the walk starts. Each code point's
 * category decides whether it should be printable, and a label built here from that answer is
 * compared with the quoted one.
 */
#include "metrics/printable.h"

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "metrics/quote.h"

namespace metrics {

namespace {

constexpr char kUnicodeData[] = "/usr/share/unicode/UnicodeData.txt";
constexpr char32_t kCodePointLimit = 0x110000;

using Category = std::array<char, 2>;  // {0, 0} where unassigned

// Reads the general category of every code point from UnicodeData.txt.
bool readCategories(std::vector<Category>& categories) {
  std::ifstream data(kUnicodeData);
  if (!data) return false;
  categories.assign(kCodePointLimit, Category{});
  std::string line;
  uint32_t rangeFirst = 0;
  while (std::getline(data, line)) {
    // Without a semicolon find returns npos, and adding 1 wraps it to 0, which the check below
    // rejects.
    size_t nameStart = line.find(';') + 1;
    size_t categoryStart = line.find(';', nameStart) + 1;
    if (nameStart == 0 || categoryStart == 0 || line.size() < categoryStart + 2) return false;
    uint32_t codePoint = 0;
    std::from_chars_result parsed = std::from_chars(line.data(), line.data() + nameStart - 1, codePoint, 16);
    if (parsed.ptr != line.data() + nameStart - 1 || codePoint >= kCodePointLimit) return false;
    std::string_view name(line.data() + nameStart, categoryStart - 1 - nameStart);
    // Large blocks are listed as a <..., First> and <..., Last> pair.
    if (name.ends_with(", First>")) {
      // A First line only stores its start; the Last line that follows fills both ends and all
      // between, so AC00 and D7A3 cover the whole Hangul block.
      rangeFirst = codePoint;
      continue;
    }
    uint32_t first = name.ends_with(", Last>") ? rangeFirst : codePoint;
    for (uint32_t c = first; c <= codePoint; ++c) {
      categories[c] = {line[categoryStart], line[categoryStart + 1]};
    }
  }
  return true;
}

std::string encodeUtf8(char32_t c) {
  std::string bytes;
  auto byte = [&bytes](char32_t value) { bytes.push_back(static_cast<char>(value)); };
  if (c < 0x80) {
    byte(c);
  } else if (c < 0x800) {
    byte(0xC0 | (c >> 6));
    byte(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // Surrogates are encoded here too instead of being refused: U+D800 becomes ED A0 80, the
    // malformed input the test wants.
    byte(0xE0 | (c >> 12));
    byte(0x80 | ((c >> 6) & 0x3F));
    byte(0x80 | (c & 0x3F));
  } else {
    byte(0xF0 | (c >> 18));
    byte(0x80 | ((c >> 12) & 0x3F));
    byte(0x80 | ((c >> 6) & 0x3F));
    byte(0x80 | (c & 0x3F));
  }
  return bytes;
}

std::string formatted(const char* format, unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The label value of a name that is the one code point `c`. Escapes other than
// \" \\ and \n carry a doubled backslash.
std::string expectedQuote(char32_t c, bool printable) {
  // Indexed by code point from 0x07, so a tab, 0x09, takes index 2, 't'. The 'n' only holds its
  // place, since a line feed has returned before the lookup.
  const std::string_view shortEscapes = "abtnvfr";
  std::string encoded = encodeUtf8(c);
  if (c >= 0xD800 && c <= 0xDFFF) {
    // Not well-formed UTF-8: every byte on its own.
    std::string escaped;
    for (char byte : encoded) escaped += formatted("\\\\x%02x", static_cast<unsigned char>(byte));
    return "\"" + escaped + "\"";
  }
  if (c == '"') return R"("\"")";
  if (c == '\\') return R"("\\")";
  if (c == '\n') return R"("\n")";
  if (printable) return "\"" + encoded + "\"";
  if (c >= 0x07 && c <= 0x0D) return std::string(R"("\\)") + shortEscapes[c - 0x07] + "\"";
  if (c < 0x20 || c == 0x7F) return formatted(R"("\\x%02x")", c);
  if (c <= 0xFFFF) return formatted(R"("\\u%04x")", c);
  return formatted(R"("\\U%08x")", c);
}

TEST(Printable, EveryCodePointAgreesWithUnicodeData15) {
  std::vector<Category> categories;
  ASSERT_TRUE(readCategories(categories))
      << kUnicodeData << " is missing or unreadable (Debian package unicode-data)";
  // U+1E4D0 came with 15.0.0 and U+2EBF0 with 15.1.0.
  ASSERT_NE(categories[0x1E4D0][0], 0) << kUnicodeData << " predates Unicode 15.0.0";
  ASSERT_EQ(categories[0x2EBF0][0], 0) << kUnicodeData << " is newer than Unicode 15.0.0";

  // Major classes only. Separators are left out, so U+0020 is admitted by name below while U+00A0
  // stays unprintable.
  const std::string_view printableClasses = "LMNPS";
  int mismatches = 0;
  // Stops after 20 mismatches, so one wrong range doesn't print thousands of failures.
  for (char32_t c = 0; c < kCodePointLimit && mismatches < 20; ++c) {
    char major = categories[c][0];
    bool printable = c == 0x20 || (major != 0 && printableClasses.find(major) != std::string_view::npos);
    std::string quoted = quoteLabelValue(encodeUtf8(c));
    std::string expected = expectedQuote(c, printable);
    if (isPrintable(c) != printable || quoted != expected) {
      ++mismatches;
      ADD_FAILURE() << "U+" << formatted("%04X", c) << " category "
                    << std::string(categories[c].data(), major ? 2 : 0) << ": isPrintable "
                    << isPrintable(c) << ", quoted " << quoted << ", expected " << expected;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace

}  // namespace metrics
