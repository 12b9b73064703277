#include "metrics/quote.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace metrics {

using namespace std::literals;

namespace {

struct QuoteCase {
  std::string_view text;
  std::string_view expected;
};

// Each case also checks the escaping alone, which is the quoted value without
// its two double quotes.
void expectQuotes(const QuoteCase* begin, const QuoteCase* end) {
  for (const QuoteCase* c = begin; c != end; ++c) {
    SCOPED_TRACE(testing::PrintToString(std::string(c->text)));
    EXPECT_EQ(quoteLabelValue(c->text), c->expected);
    // Plain text is its own quoting; plain or not, all ASCII it must tell apart.
    const bool ascii = std::all_of(c->text.begin(), c->text.end(),
                                   [](char byte) { return static_cast<unsigned char>(byte) < 0x80; });
    const bool unchanged = c->expected.substr(1, c->expected.size() - 2) == c->text;
    if (ascii) {
      EXPECT_EQ(isPlainAsciiLabelText(c->text), unchanged);
    }
    std::string escaped;
    appendEscapedLabelText(escaped, c->text);
    EXPECT_EQ(escaped, c->expected.substr(1, c->expected.size() - 2));
  }
}

TEST(QuoteLabelValue, Ascii) {
  const QuoteCase cases[] = {
      {"", R"("")"},
      {"server.crt", R"("server.crt")"},
      {"it's a cert ~!", R"("it's a cert ~!")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\"\\", R"("\"\\")"},
      {"tab\there\nline", R"("tab\\there\nline")"},
      {"\a\b\t\n\v\f\r", R"("\\a\\b\\t\n\\v\\f\\r")"},
      {"\x01\x1B\x7F", R"("\\x01\\x1b\\x7f")"},
      {"a\0b"sv, R"("a\\x00b")"},
      {"\x06\x0E\x1F", R"("\\x06\\x0e\\x1f")"},
      // A tab and a backslash before a "t" give the same label value; a line
      // feed and a backslash before an "n" do not.
      {"a\tb", R"("a\\tb")"},
      {"a\\tb", R"("a\\tb")"},
      {"a\nb", R"("a\nb")"},
      {"a\\nb", R"("a\\nb")"},
  };
  expectQuotes(std::begin(cases), std::end(cases));
}

TEST(QuoteLabelValue, WellFormedUtf8) {
  const QuoteCase cases[] = {
      // Letters of other scripts, emoji and marks are copied.
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
      {"\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC",
       "\"\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC\""},
      {"\xE4\xB8\xAD\xE6\x96\x87.pem", "\"\xE4\xB8\xAD\xE6\x96\x87.pem\""},
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
      {"\xCC\x81", "\"\xCC\x81\""},                         // U+0301, a combining mark alone
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},                 // U+FFFD
      {"\xE0\xA0\x80", "\"\xE0\xA0\x80\""},                 // U+0800, lowest three-byte form
      {"\xF0\x90\x80\x80", "\"\xF0\x90\x80\x80\""},         // U+10000, lowest four-byte form
      // Separators, format characters, controls, private use, unassigned.
      {"a\xC2\xA0" "b", R"("a\\u00a0b")"},
      {"\xC2\xAD", R"("\\u00ad")"},
      {"\xE2\x80\x8B", R"("\\u200b")"},
      {"\xEF\xBB\xBF", R"("\\ufeff")"},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\\u2028\\u2029")"},
      {"\xE3\x80\x80", R"("\\u3000")"},
      {"\xC2\x80\xC2\x85\xC2\x9F", R"("\\u0080\\u0085\\u009f")"},
      {"\xEE\x80\x80", R"("\\ue000")"},
      {"\xF3\xB0\x80\x80", R"("\\U000f0000")"},
      {"\xF0\xAE\xAF\xB0", R"("\\U0002ebf0")"},             // assigned only after 15.0.0
      {"\xED\x9F\xBF", R"("\\ud7ff")"},                     // unassigned, last before the surrogates
      {"\xEF\xBF\xBF", R"("\\uffff")"},
      {"\xF4\x8F\xBF\xBF", R"("\\U0010ffff")"},
  };
  expectQuotes(std::begin(cases), std::end(cases));
}

TEST(QuoteLabelValue, EachByteOfBrokenUtf8Alone) {
  const QuoteCase cases[] = {
      {"a\x80" "b", R"("a\\x80b")"},                        // stray continuation
      {"\xBF\x80", R"("\\xbf\\x80")"},
      {"caf\xE9.pem", R"("caf\\xe9.pem")"},                 // Latin-1
      {"\xFF\xFE", R"("\\xff\\xfe")"},
      {"\xED\xA0\x80", R"("\\xed\\xa0\\x80")"},             // surrogate U+D800
      {"\xED\xBF\xBF", R"("\\xed\\xbf\\xbf")"},             // surrogate U+DFFF
      {"\xC0\xAF", R"("\\xc0\\xaf")"},                      // overlong
      {"\xC1\xBF", R"("\\xc1\\xbf")"},
      {"\xE0\x80\x80", R"("\\xe0\\x80\\x80")"},
      {"\xE0\x9F\xBF", R"("\\xe0\\x9f\\xbf")"},
      {"\xF0\x80\x80\x80", R"("\\xf0\\x80\\x80\\x80")"},
      {"\xF0\x8F\xBF\xBF", R"("\\xf0\\x8f\\xbf\\xbf")"},
      {"\xF4\x90\x80\x80", R"("\\xf4\\x90\\x80\\x80")"},    // above U+10FFFF
      {"\xF5\x80\x80\x80", R"("\\xf5\\x80\\x80\\x80")"},
      {"a\xE2\x82", R"("a\\xe2\\x82")"},                    // cut off by the end
      {"\xF0\x9F\x98", R"("\\xf0\\x9f\\x98")"},
      {"\xC3", R"("\\xc3")"},
      {"\xC3\xC3\xA9", "\"\\\\xc3\xC3\xA9\""},              // stray lead, then a character
      {"\xE2" "A", R"("\\xe2A")"},
      {"\xF0\x9F\x98" "\"", R"("\\xf0\\x9f\\x98\"")"},
      {"\xE2\x82\xE2\x82\xAC", "\"\\\\xe2\\\\x82\xE2\x82\xAC\""},
  };
  expectQuotes(std::begin(cases), std::end(cases));
}

// One byte that needs escaping, or one above 0x7F, at each place of texts
// around a word's length: each word checked, and the tail read again in part.
TEST(QuoteLabelValue, PlainTextFoundAtEachLength) {
  for (size_t length = 0; length <= 25; ++length) {
    SCOPED_TRACE(length);
    const std::string plain(length, 'p');
    EXPECT_TRUE(isPlainAsciiLabelText(plain));
    for (size_t at = 0; at < length; ++at) {
      for (const char byte : {'"', '\\', '\n', '\x1F', '\x7F', '\x80', '\xE9'}) {
        std::string text = plain;
        text[at] = byte;
        EXPECT_FALSE(isPlainAsciiLabelText(text)) << at << " " << static_cast<int>(byte);
      }
    }
  }
}

TEST(QuoteLabelValue, AppendsAfterExistingText) {
  std::string out = "file=";
  appendQuotedLabelValue(out, "a\x80\xC3\xA9");
  EXPECT_EQ(out, "file=\"a\\\\x80\xC3\xA9\"");
}

}  // namespace

}  // namespace metrics
