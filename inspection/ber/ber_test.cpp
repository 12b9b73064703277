/*
 * Pins down, on short byte strings written as hex or built in loops, what the BER cursor and the
 * string functions accept and refuse. The accepting tests go from a cursor through enter or read
 * to an element, then look at its contents or pass it to stringLength and stringValue. The
 * refusing tests compare the exact Problem, so a new check that fires before an existing one can
 * break them even though the input is still refused. The byte buffers outlive the cursors and
 * elements that view them.
 */
#include "inspection/ber/ber.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inspection/testing/der_builder.h"

namespace {

using dertest::Bytes;
using dertest::hex;

TEST(BerParser, ReadsDefiniteAndIndefiniteLengthsAlike) {
  // SEQUENCE { INTEGER 5, SEQUENCE { NULL } } in DER, then with both
  // sequences indefinite, then with a long-form length with a leading zero.
  for (const Bytes& bytes : {hex("30 07 02 01 05 30 02 05 00"), hex("30 80 02 01 05 30 80 05 00 00 00 00 00"),
                             hex("30 82 00 07 02 01 05 30 02 05 00")}) {
    ber::Parser top(dertest::input(bytes));
    ber::Parser outer;
    ASSERT_TRUE(top.enter(der::kSequence, outer)) << ber::phrase(top.problem());
    // For the indefinite form this holds only if enter also consumed the closing 00 00, which the
    // contents leave out.
    EXPECT_FALSE(top.hasMore());
    ber::Element integer;
    ASSERT_TRUE(outer.read(der::kInteger, integer));
    EXPECT_EQ(integer.contents.size(), 1u);
    EXPECT_EQ(integer.contents[0], 5);
    ber::Parser inner;
    ASSERT_TRUE(outer.enter(der::kSequence, inner));
    // top is at depth 0 and outer at 1; the length form makes no difference to the count.
    EXPECT_EQ(inner.depth(), 2u);
    ber::Element null;
    ASSERT_TRUE(inner.read(der::kNull, null));
    EXPECT_FALSE(inner.hasMore());
    EXPECT_FALSE(outer.hasMore());
  }
}

TEST(BerParser, RefusesMalformedElementsWithTheirProblem) {
  struct Case {
    const char* bytes;
    ber::Problem problem;
  };
  // The near misses matter most. 30 84 promises four length octets and has two, while 30 85 is
  // refused for its count of five although the value is just 1. In 30 80 30 80 00 00 the one
  // end-of-contents closes the inner sequence and leaves the outer open. In 30 80 02 05 00 00 the
  // INTEGER claims five octets, so the zeros count as its contents and the element is truncated.
  const Case cases[] = {
      {"", ber::Problem::kMissing},
      {"30", ber::Problem::kTruncated},
      {"30 05 02 01", ber::Problem::kTruncated},
      {"30 84 00 00", ber::Problem::kTruncated},
      {"30 85 00 00 00 00 01", ber::Problem::kLengthTooLong},
      {"04 80 00 00", ber::Problem::kPrimitiveIndefinite},
      {"30 80 02 01 05", ber::Problem::kNoEndOfContents},
      {"30 80 30 80 00 00", ber::Problem::kNoEndOfContents},
      {"30 80 02 05 00 00", ber::Problem::kTruncated},
      {"00 00", ber::Problem::kStrayEndOfContents},
      {"1f 01 00", ber::Problem::kMultiOctetTag},
  };
  for (const Case& c : cases) {
    const Bytes bytes = hex(c.bytes);
    ber::Parser parser(dertest::input(bytes));
    ber::Element element;
    EXPECT_FALSE(parser.read(element)) << c.bytes;
    EXPECT_EQ(parser.problem(), c.problem) << c.bytes;
    // A failed read must not move the cursor, so the full input is still there.
    EXPECT_EQ(parser.remaining().size(), bytes.size()) << c.bytes;
  }
}

TEST(BerParser, RefusesNestingBeyondTheBoundWithoutWalkingIt) {
  // A thousand nested indefinite lengths, closed properly: refused at the
  // first read, as deeper than the bound, not walked a thousand deep.
  Bytes bytes;
  for (int i = 0; i < 1000; ++i) bytes.insert(bytes.end(), {0x30, 0x80});
  for (int i = 0; i < 1000; ++i) bytes.insert(bytes.end(), {0x00, 0x00});
  ber::Parser parser(dertest::input(bytes));
  ber::Element element;
  EXPECT_FALSE(parser.read(element));
  EXPECT_EQ(parser.problem(), ber::Problem::kTooDeep);

  // Exactly as deep as the bound reads; entering one more is refused.
  Bytes bound;
  // 32 nested lengths: the first read has all of them open at once and just meets the bound.
  for (size_t i = 0; i < ber::kMaxDepth; ++i) bound.insert(bound.end(), {0x30, 0x80});
  for (size_t i = 0; i < ber::kMaxDepth; ++i) bound.insert(bound.end(), {0x00, 0x00});
  ber::Parser level(dertest::input(bound));
  for (size_t i = 0; i < ber::kMaxDepth; ++i) {
    ber::Parser inner;
    ASSERT_TRUE(level.enter(der::kSequence, inner)) << i << ": " << ber::phrase(level.problem());
    level = inner;
  }
  EXPECT_FALSE(level.hasMore());
  const Bytes deeper = hex("30 00");
  // Starting the cursor at the bound tests the depth handed in by a caller: 30 00 has no
  // indefinite length, so nothing but that depth can refuse it.
  ber::Parser last(dertest::input(deeper), ber::kMaxDepth);
  ber::Parser inner;
  EXPECT_FALSE(last.enter(der::kSequence, inner));
  EXPECT_EQ(last.problem(), ber::Problem::kTooDeep);
}

TEST(BerStrings, JoinsConstructedSegmentsInOrder) {
  // "abcdef" as a primitive OCTET STRING, as segments in an indefinite
  // constructed one with a constructed segment inside, and under [0]
  // IMPLICIT as PKCS#7's encryptedContent is.
  for (const char* text : {"04 06 61 62 63 64 65 66", "24 80 04 02 61 62 24 80 04 01 63 04 00 00 00 04 03 64 65 66 00 00",
                           "a0 0a 04 03 61 62 63 04 03 64 65 66"}) {
    const Bytes bytes = hex(text);
    ber::Parser parser(dertest::input(bytes));
    ber::Element element;
    ASSERT_TRUE(parser.read(element)) << text;
    size_t length = 0;
    // Depth 0 is that of the parser which read the element. The nested case adds up as 2 + 1 + 0 +
    // 3 = 6, its empty segment 04 00 adding nothing.
    ASSERT_EQ(ber::stringLength(element, 0, length), ber::Problem::kNone) << text;
    EXPECT_EQ(length, 6u);
    std::vector<uint8_t> joined;
    ber::Input value;
    ASSERT_EQ(ber::stringValue(element, 0, joined, value), ber::Problem::kNone) << text;
    EXPECT_EQ(value.text(), "abcdef") << text;
  }
}

TEST(BerStrings, RefusesSegmentsThatAreNotStringsOrTooDeep) {
  // The outer length of 5 is right, so read succeeds; the INTEGER among the segments is found when
  // the string is joined.
  const Bytes notString = hex("24 05 02 01 05 04 00");
  ber::Parser parser(dertest::input(notString));
  ber::Element element;
  ASSERT_TRUE(parser.read(element));
  std::vector<uint8_t> joined;
  ber::Input value;
  EXPECT_EQ(ber::stringValue(element, 0, joined, value), ber::Problem::kBadSegment);

  Bytes deep;
  // 40 levels exceed the bound of 32, so read itself refuses and the string functions are not
  // reached.
  for (int i = 0; i < 40; ++i) deep.insert(deep.end(), {0x24, 0x80});
  for (int i = 0; i < 40; ++i) deep.insert(deep.end(), {0x00, 0x00});
  ber::Parser deepParser(dertest::input(deep));
  EXPECT_FALSE(deepParser.read(element));
  EXPECT_EQ(deepParser.problem(), ber::Problem::kTooDeep);
}

}  // namespace
