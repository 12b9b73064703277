/*
 * Tests the readers of BOOLEAN, INTEGER, BIT STRING and OBJECT IDENTIFIER contents and the ASCII
 * scan. Tables of hex contents give the verdict, and the value read is compared only where the
 * contents are accepted. Two sweeps move one telling byte through many lengths and put it back
 * before the next place, so that each check sees a single change from good input.
 */
#include "inspection/der/der_values.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "inspection/testing/der_builder.h"

namespace der {

namespace {

using dertest::Bytes;
using dertest::hex;
using dertest::input;

// Every length up to five words, a high bit at each place in turn: the
// steps of two words and each load of the tail must all be looked at.
TEST(DerValues, AsciiAtEveryLengthAndPlace) {
  // Lengths 17 to 32 take the two-word step once and 33 to 40 take it twice before the tail loads.
  for (size_t length = 0; length <= 40; ++length) {
    std::vector<uint8_t> bytes(length, 'a');
    EXPECT_TRUE(isAscii(Input(bytes.data(), bytes.size()))) << length;
    for (size_t place = 0; place < length; ++place) {
      bytes[place] = 0x80;
      EXPECT_FALSE(isAscii(Input(bytes.data(), bytes.size()))) << length << " " << place;
      // 0x7f sets the seven other bits, so a mask that took in more than the high bit would fail
      // here.
      bytes[place] = 0x7f;
      EXPECT_TRUE(isAscii(Input(bytes.data(), bytes.size()))) << length << " " << place;
      bytes[place] = 'a';
    }
  }
}

TEST(DerValues, Boolean) {
  struct Case {
    Bytes contents;
    bool ok;
    bool value;
  };
  const Case cases[] = {
      {hex("00"), true, false}, {hex("ff"), true, true},   {hex("01"), false, false},
      {hex("fe"), false, false}, {hex(""), false, false}, {hex("ff 00"), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.contents));
    // Starts as the opposite of the expected value, so a reader that accepts without writing the
    // value fails the comparison below.
    bool value = !c.value;
    ASSERT_EQ(der::parseBoolean(input(c.contents), value), c.ok);
    if (c.ok) {
      EXPECT_EQ(value, c.value);
    }
  }
}

TEST(DerValues, IntegerShortestForm) {
  struct Case {
    Bytes contents;
    bool ok;
    bool negative;
  };
  // 00 80 is 128 and needs its 00, since 80 alone is -128; in 00 7f the 00 adds nothing. Likewise
  // ff 7f is -129 and needs its ff, while ff 80 is -128, which 80 says alone.
  const Case cases[] = {
      {hex(""), false, false},          {hex("00"), true, false},        {hex("7f"), true, false},
      {hex("80"), true, true},          {hex("ff"), true, true},         {hex("00 80"), true, false},
      {hex("00 7f"), false, false},     {hex("00 00"), false, false},    {hex("ff 7f"), true, true},
      {hex("ff 80"), false, false},     {hex("ff ff"), false, false},    {hex("01 00"), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.contents));
    bool negative = false;
    ASSERT_EQ(der::isValidInteger(input(c.contents), negative), c.ok);
    if (c.ok) {
      EXPECT_EQ(negative, c.negative);
    }
  }
}

TEST(DerValues, IntegersThatFitSixtyFourBits) {
  struct Case {
    Bytes contents;
    bool ok;
    int64_t value;
  };
  // A negative value is built up from all ones, so 80 becomes ff...ff80, which is -128. The
  // nine-byte rows are 2^63 and 2^64: both are in shortest form and are refused for their size.
  const Case cases[] = {
      {hex("00"), true, 0},
      {hex("ff"), true, -1},
      {hex("01 00"), true, 256},
      {hex("80"), true, -128},
      {hex("7f ff ff ff ff ff ff ff"), true, INT64_MAX},
      {hex("80 00 00 00 00 00 00 00"), true, INT64_MIN},
      {hex("00 80 00 00 00 00 00 00 00"), false, 0},
      {hex("01 00 00 00 00 00 00 00 00"), false, 0},
      {hex("00 7f"), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.contents));
    int64_t value = 0;
    ASSERT_EQ(der::parseInt64(input(c.contents), value), c.ok);
    if (c.ok) {
      EXPECT_EQ(value, c.value);
    }
  }
  // The builder and the reader agree across the range.
  for (int64_t v : {INT64_MIN, int64_t{-129}, int64_t{-128}, int64_t{-1}, int64_t{0}, int64_t{127},
                    int64_t{128}, int64_t{65535}, INT64_MAX}) {
    SCOPED_TRACE(v);
    Bytes encoded = dertest::integer(v);
    int64_t value = 0;
    // The contents of an int64_t take at most eight bytes, so tag and length are one octet each
    // and skipping two reaches the contents.
    ASSERT_TRUE(der::parseInt64(input(encoded).skipFirst(2), value));
    EXPECT_EQ(value, v);
  }
}

TEST(DerValues, BitString) {
  struct Case {
    Bytes contents;
    bool ok;
    // The defaults let a refused row give its contents and verdict alone.
    size_t size = 0;
    uint8_t unused = 0;
  };
  // The first octet sets the mask for the last byte: 3 gives 0x07, which a8 (1010 1000) passes and
  // a4 (1010 0100) does not. 00 alone is an empty string of bits, while 01 alone counts an unused
  // bit where there is no byte to hold it.
  const Case cases[] = {
      {hex(""), false},
      {hex("00"), true, 0, 0},
      {hex("01"), false},
      {hex("00 ff"), true, 1, 0},
      {hex("07 80"), true, 1, 7},
      {hex("07 c0"), false},
      {hex("08 00"), false},
      {hex("03 a8"), true, 1, 3},
      {hex("03 a4"), false},
      {hex("01 ff fe"), true, 2, 1},
      {hex("01 ff ff"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.contents));
    der::BitString value;
    ASSERT_EQ(der::parseBitString(input(c.contents), value), c.ok);
    if (c.ok) {
      EXPECT_EQ(value.bytes.size(), c.size);
      EXPECT_EQ(value.unusedBits, c.unused);
    }
  }
}

// Every length up to three words, a padding 0x80 at each place in turn,
// starting a subidentifier or inside one: each load and the byte it is
// compared with (the one before, or none for the first) must be right.
TEST(DerValues, OidPaddingAtEveryLengthAndPlace) {
  // These lengths reach each branch of isValidOid: one octet, then words of 2, 4 and 8 bytes, and
  // from 17 on the loop of anyPaddingInLong.
  for (size_t length = 1; length <= 24; ++length) {
    std::vector<uint8_t> bytes(length, 0x01);
    auto valid = [&] { return isValidOid(Input(bytes.data(), bytes.size())); };
    EXPECT_TRUE(valid()) << length;
    // The last byte is left out, since 0x80 there is refused for its high bit before padding is
    // looked for.
    for (size_t place = 0; place + 1 < length; ++place) {
      bytes[place] = 0x80;
      EXPECT_FALSE(valid()) << length << " " << place;
      if (place > 0) {
        // The high bit of 0x81 says that its subidentifier goes on, so the 0x80 after it is an
        // inner octet and allowed.
        bytes[place - 1] = 0x81;
        EXPECT_TRUE(valid()) << length << " " << place;
        bytes[place - 1] = 0x01;
      }
      bytes[place] = 0x01;
    }
    bytes[length - 1] = 0x81;
    EXPECT_FALSE(valid()) << length;
  }
}

TEST(DerValues, ObjectIdentifier) {
  struct Case {
    Bytes contents;
    bool ok;
  };
  // 86 48 is one subidentifier, 6 * 128 + 72 = 840. In 2a 80 86 48 the 2a ends its own, so the 80
  // starts the next one and is padding.
  const Case cases[] = {
      {hex(""), false},
      {hex("55 1d 11"), true},
      {dertest::oidContents("1.2.840.113549.1.1.11"), true},
      {dertest::oidContents("2.999.128"), true},
      {hex("2a 86 48"), true},
      {hex("2a 80 86 48"), false},
      {hex("80 01"), false},
      {hex("2a 86"), false},
      {hex("86"), false},
      {hex("00"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.contents));
    EXPECT_EQ(der::isValidOid(input(c.contents)), c.ok);
  }
}

}  // namespace

}  // namespace der
