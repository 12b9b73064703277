#include "inspection/pem/plain_pem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pem {

namespace {

// Which block the plain reader finds is held to the fast search in
// pem_test.cpp; here, why it finds none: the reason of the first BEGIN line's
// candidate, with the lines and texts its words name.
TEST(PlainPem, TellsWhyThereIsNoBlock) {
  using R = NoBlockReason;
  struct Case {
    const char* name;
    std::string data;
    NoBlockReason reason;
    size_t line;
    size_t beginLine;
    std::string_view text = {};
    std::string_view label = {};
  };
  const Case cases[] = {
      {"empty", "", R::kEmpty, 0, 0},
      {"indented", "x\n -----BEGIN X-----\nZm9v\n-----END X-----\n", R::kBeginNotAtLineStart, 2, 0},
      {"byte-order mark", "\xef\xbb\xbf-----BEGIN X-----\nZm9v\n-----END X-----\n", R::kBeginNotAtLineStart, 1, 0},
      {"binary DER", std::string("\x30\x82\x01\x0a\x02\x01", 6), R::kBinaryDer, 0, 0},
      {"text", "hello\n-----END X-----\n", R::kNoBeginLine, 0, 0},
      {"BEGIN without dashes", "x\n-----BEGIN X\nZm9v\n-----END X-----\n", R::kBeginLineOpen, 0, 2},
      {"BEGIN alone", "x\n-----BEGIN X-----", R::kEndsAfterBegin, 0, 2},
      {"BEGIN and a line feed", "-----BEGIN X-----\n", R::kEndsAfterBegin, 0, 1},
      {"ends in headers", "-----BEGIN X-----\nProc-Type: 4\nDEK-Info: A\n", R::kEndsInHeaders, 0, 1},
      {"no END line", "-----BEGIN X-----\nZm9v\n-----ENDX-----\n", R::kNoEndLine, 0, 1},
      {"END right after headers", "-----BEGIN X-----\na:b\n-----END X-----\n", R::kNoEndLine, 0, 1},
      {"text after END", "-----BEGIN X-----\nZm9v\n-----END X----- x\n", R::kEndLineOpen, 3, 1},
      {"carriage return ends the data", "-----BEGIN X-----\nZm9v\n-----END X-----\r", R::kEndLineOpen, 3, 1},
      {"labels differ", "\n-----BEGIN X-----\nZm9v\n\n-----END Y-----\n", R::kEndLabelDiffers, 5, 2, "Y", "X"},
      {"first END line decides", "-----BEGIN X-----\nZm9v\n-----END -----\n-----END X-----\n", R::kEndLabelDiffers,
       3, 1, "", "X"},
      // "=" only after the second or third digit of the last quartet, at most two.
      {"= first", "-----BEGIN X-----\nZm9v\n=Zg=\n-----END X-----\n", R::kMisplacedPadding, 3, 1},
      {"= second", "-----BEGIN X-----\nZm9v\nZ=g=\n-----END X-----\n", R::kMisplacedPadding, 3, 1},
      {"== after three digits", "-----BEGIN X-----\nZm9\n==\n-----END X-----\n", R::kMisplacedPadding, 3, 1},
      {"third =", "-----BEGIN X-----\nZg=\n=\n=\n-----END X-----\n", R::kMisplacedPadding, 4, 1},
      {"text after padding", "-----BEGIN X-----\nZg==\n\n-x\n-----END X-----\n", R::kTextAfterPadding, 4, 1},
      {"digits after padding", "-----BEGIN X-----\r\nZm8=\r\nZg==\r\n-----END X-----\r\n", R::kDigitsAfterPadding, 3,
       1},
      {"not base64", "\n-----BEGIN X-----\nZm9v\r\nZ m*v\n-----END X-----\n", R::kNotBase64, 4, 2, "*"},
      {"not base64 after headers", "-----BEGIN X-----\na:b\nZm9v!\n-----END X-----\n", R::kNotBase64, 3, 1, "!"},
      {"two digits", "-----BEGIN X-----\nZm9v\nZg\n-----END X-----\n", R::kMissingPadding, 0, 1},
      {"one =", "-----BEGIN X-----\nZg=\n-----END X-----\n", R::kMissingPadding, 0, 1},
      {"five digits", "-----BEGIN X-----\nZm9vZ\n-----END X-----\n", R::kMissingPadding, 0, 1},
      // The first candidate is the one explained, not a later one.
      {"first candidate", "-----BEGIN X-----\nZg\n-----END X-----\n-----BEGIN Y-----\n!\n-----END Y-----\n",
       R::kMissingPadding, 0, 1},
      {"BEGIN in a body", "-----BEGIN X-----\nZm9v\n-----BEGIN Y-----\nZg==\n-----END X-----\n", R::kNotBase64, 3, 1,
       "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> der = {0xee};
    PemBlock block;
    NoBlock why;
    ASSERT_FALSE(readFirstPemBlock(c.data, der, block, why));
    EXPECT_EQ(der, std::vector<uint8_t>{0xee});
    EXPECT_EQ(noBlockWords(why.reason), noBlockWords(c.reason));
    EXPECT_EQ(why.line, c.line);
    EXPECT_EQ(why.beginLine, c.beginLine);
    EXPECT_EQ(why.text, c.text);
    EXPECT_EQ(why.label, c.label);

    // Without a block, the first BEGIN line alone tells the same.
    NoBlock first;
    ASSERT_TRUE(whyFirstBeginLineStartsNoBlock(c.data, first));
    EXPECT_EQ(noBlockWords(first.reason), noBlockWords(why.reason));
    EXPECT_EQ(first.line, why.line);
    EXPECT_EQ(first.beginLine, why.beginLine);
    EXPECT_EQ(first.text, why.text);
    EXPECT_EQ(first.label, why.label);
  }
}

// The first BEGIN line alone is read: a block after it does not count, and
// one that it starts leaves nothing to tell.
TEST(PlainPem, FirstBeginLineAlone) {
  const std::string data = "-----BEGIN X-----\nZg\n-----END X-----\n-----BEGIN Y-----\nZg==\n-----END Y-----\n";
  std::vector<uint8_t> der;
  PemBlock block;
  NoBlock why;
  ASSERT_TRUE(readFirstPemBlock(data, der, block, why));
  EXPECT_EQ(block.label, "Y");
  ASSERT_TRUE(whyFirstBeginLineStartsNoBlock(data, why));
  EXPECT_EQ(why.reason, NoBlockReason::kMissingPadding);
  EXPECT_EQ(why.beginLine, 1u);
  EXPECT_FALSE(whyFirstBeginLineStartsNoBlock(data.substr(37), why));
}

}  // namespace

}  // namespace pem
