/*
 * Checks the line limit at and around its edge, then the character-safe cut by itself. The first
 * test compares whole output buffers, so the prefix, the kept text, the mark and the line feed are
 * all held to their exact bytes.
 */
#include "watch/log_line.h"

#include <gtest/gtest.h>

#include <string>

namespace watch {

namespace {

TEST(LogLine, CutToItsBoundWithAMark) {
  const std::string prefix = "certificate_metrics_watch: ";
  const std::string fits(kMaxLogLineBytes - prefix.size(), 'a');
  const std::string keptOfLong = std::string(kMaxLogLineBytes - prefix.size() - kCutMark.size(), 'a');
  // "é" is two bytes: one that would end on its first byte drops it whole.
  const std::string straddling =
      std::string(kMaxLogLineBytes - prefix.size() - kCutMark.size() - 1, 'a') + "\u00e9" + std::string(8, 'b');
  // The straddling text is 993 'a's, the two bytes of "é" and eight 'b's. Room is 994 bytes, so
  // the byte at the cut is the second of "é" and the cut backs up to 993, which is what dropping
  // the last 10 bytes gives.
  const struct {
    const char* name;
    std::string text;
    std::string line;
  } cases[] = {
      {"short", "config \"x\" is missing", prefix + "config \"x\" is missing\n"},
      {"exactly the bound", fits, prefix + fits + "\n"},
      {"one byte over", fits + "b", prefix + keptOfLong + std::string(kCutMark) + "\n"},
      {"a character across the cut", straddling, prefix + straddling.substr(0, straddling.size() - 10) +
                                                     std::string(kCutMark) + "\n"},
      {"a megabyte", std::string(size_t{1} << 20, 'a'), prefix + keptOfLong + std::string(kCutMark) + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Text already in the buffer must survive, also when appendLogLine shrinks it again to cut a
    // line.
    std::string out = "before\n";
    appendLogLine(out, prefix, c.text);
    EXPECT_EQ(out, "before\n" + c.line);
    EXPECT_LE(out.size() - 8, kMaxLogLineBytes + 1);
  }
}

TEST(LogLine, LeadingBytesEndOnACharacter) {
  EXPECT_EQ(leadingBytes("ab", 5), "ab");
  EXPECT_EQ(leadingBytes("ab\u20ac", 3), "ab");  // a three-byte character, cut after its first byte
  // Bytes 4 and 3 are both continuation bytes, so the cut steps back twice, to 2.
  EXPECT_EQ(leadingBytes("ab\u20ac", 4), "ab");
  EXPECT_EQ(leadingBytes("ab\u20ac", 5), "ab\u20ac");
  EXPECT_EQ(leadingBytes("\xbf\xbf\xbf", 2), "");  // only continuation bytes: nothing whole to keep
}

}  // namespace

}  // namespace watch
