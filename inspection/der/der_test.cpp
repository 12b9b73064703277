/*
 * Tests the DER cursor and the byte view under it on small inputs written in hex or put together
 * by the DER builders. One table runs the same bytes through three kinds of read, which reach
 * their verdict by different paths in Parser and must agree. The other tests follow a cursor
 * through several elements, checking what it consumes and that a failed read moves nothing. Inputs
 * do not own their bytes, so the tests keep the buffers in named variables or use a temporary
 * within one expression.
 */
#include "inspection/der/der.h"

#include <gtest/gtest.h>

#include <string>

#include "inspection/testing/der_builder.h"

namespace der {

namespace {

using dertest::Bytes;
using dertest::hex;
using dertest::input;

struct ElementCase {
  const char* name;
  Bytes bytes;
  // Whether the header is acceptable and the contents fit; the two fields after it matter only
  // when this is true.
  bool ok;
  der::Tag tag = 0;
  size_t valueSize = 0;
};

TEST(DerParser, ReadsOneElementUnderTheEncodingRules) {
  // These supply real contents, so that a case fails for its length form alone. 04 81 7f is
  // followed by all 127 bytes it announces and is refused just because 127 fits the short form,
  // while 128 needs the long one.
  Bytes long127(127, 0xaa);
  Bytes long128(128, 0xaa);
  Bytes long256(256, 0xaa);
  const ElementCase cases[] = {
      {"empty input", {}, false},
      {"tag without length", hex("04"), false},
      {"short length", hex("04 02 aa bb"), true, 0x04, 2},
      {"zero length", hex("05 00"), true, 0x05, 0},
      {"context-specific constructed", hex("a3 01 00"), true, 0xa3, 1},
      {"tag number 30 is one octet", hex("1e 00"), true, 0x1e, 0},
      {"high tag number form", hex("1f 20 00"), false},
      {"high tag number, context class", hex("9f 01 00"), false},
      {"indefinite length", hex("30 80 00 00"), false},
      {"long form for a short length", dertest::cat({hex("04 81 7f"), long127}), false},
      {"long form, one octet", dertest::cat({hex("04 81 80"), long128}), true, 0x04, 128},
      {"long form with leading zero", dertest::cat({hex("04 82 00 80"), long128}), false},
      {"long form, two octets", dertest::cat({hex("04 82 01 00"), long256}), true, 0x04, 256},
      {"two octets where one suffices", dertest::cat({hex("04 82 00 ff"), long256}), false},
      {"five length octets", hex("04 85 00 00 00 00 01 aa"), false},
      {"reserved length octet 0xff", hex("04 ff"), false},
      {"length octets cut short", hex("04 82 01"), false},
      {"one length octet cut off", hex("04 81"), false},
      {"one-octet long form beyond the input", hex("04 81 80 aa"), false},
      {"two-octet long form beyond the input", dertest::cat({hex("04 82 01 00"), long128}), false},
      {"contents beyond the input", hex("04 03 aa bb"), false},
      {"four-octet length beyond the input", hex("04 84 7f ff ff ff 00"), false},
      {"contents shorter than the input", hex("04 01 aa bb"), true, 0x04, 1},
  };
  for (const ElementCase& c : cases) {
    SCOPED_TRACE(c.name);
    der::Parser parser(input(c.bytes));
    der::Tag tag = 0;
    der::Input value;
    // Bytes left over after the element are no error: 04 01 aa bb reads as one byte, aa.
    ASSERT_EQ(parser.readTagAndValue(tag, value), c.ok);
    if (c.ok) {
      EXPECT_EQ(tag, c.tag);
      EXPECT_EQ(value.size(), c.valueSize);
    }
    // A read for the element's own tag, and an optional read for another
    // tag, decide its header the same way.
    if (c.bytes.empty()) continue;
    der::Parser byTag(input(c.bytes));
    EXPECT_EQ(byTag.read(c.bytes[0], value), c.ok);
    if (c.ok) {
      EXPECT_EQ(value.size(), c.valueSize);
    }
    der::Parser byOther(input(c.bytes));
    bool present = true;
    // Flipping the lowest bit gives a tag that cannot match, so the element is passed over. Its
    // header must still be checked, so a malformed one fails instead of counting as absent.
    EXPECT_EQ(byOther.readOptional(static_cast<der::Tag>(c.bytes[0] ^ 1), value, present), c.ok);
  }
}

// Inputs compare by loads of several bytes: a difference at any offset of
// any length up to past the widest load is seen, and so is a difference in
// length alone.
TEST(DerInput, EqualityAtEveryOffset) {
  // Sizes 0 to 20 reach every branch of the comparison: none, one byte, loads of two, four and
  // eight bytes, and memcmp above 16. At size 5, for example, two four-byte loads start at offsets
  // 0 and 1 and overlap.
  for (size_t size = 0; size <= 20; ++size) {
    Bytes a(size);
    // The values run from 1 to 134 without repeating, so bytes loaded from a wrong offset would
    // not match by chance.
    for (size_t i = 0; i < size; ++i) a[i] = static_cast<uint8_t>(i * 7 + 1);
    Bytes b = a;
    SCOPED_TRACE(size);
    EXPECT_TRUE(input(a) == input(b));
    if (size > 0) {
      // The shorter view holds the same leading bytes, which leaves the length as the only
      // difference.
      EXPECT_FALSE(input(a) == der::Input(b.data(), size - 1));
    }
    for (size_t at = 0; at < size; ++at) {
      b[at] ^= 0x40;
      EXPECT_FALSE(input(a) == input(b)) << "differs at " << at;
      // Restoring the byte keeps the next round to a single difference.
      b[at] = a[at];
    }
  }
}

TEST(DerParser, FailedReadLeavesTheCursorInPlace) {
  // An INTEGER 5 followed by an empty OCTET STRING.
  Bytes bytes = hex("02 01 05 04 00");
  der::Parser parser(input(bytes));
  der::Input value;
  EXPECT_FALSE(parser.read(der::kOctetString, value));
  ASSERT_TRUE(parser.read(der::kInteger, value));
  // The temporary bytes live until the comparison ends; an Input stored from them would dangle.
  EXPECT_EQ(value, input(hex("05")));
  ASSERT_TRUE(parser.read(der::kOctetString, value));
  EXPECT_TRUE(value.empty());
  EXPECT_FALSE(parser.hasMore());
  EXPECT_FALSE(parser.read(der::kOctetString, value));
}

TEST(DerParser, ReadsOptionalElements) {
  // Encodes as a0 03 02 01 02, then 02 01 07.
  Bytes bytes = dertest::cat({dertest::explicitTag(0, {dertest::integer(2)}), dertest::integer(7)});
  der::Parser parser(input(bytes));
  der::Input value;
  bool present = true;
  // The next element is [0], not [1], so nothing is consumed and the following call can still read
  // it.
  ASSERT_TRUE(parser.readOptional(der::contextSpecificConstructed(1), value, present));
  EXPECT_FALSE(present);
  ASSERT_TRUE(parser.readOptional(der::contextSpecificConstructed(0), value, present));
  EXPECT_TRUE(present);
  // An explicit tag wraps a complete element, so the value includes the inner INTEGER's own
  // header.
  EXPECT_EQ(value, input(dertest::integer(2)));
  ASSERT_TRUE(parser.skip(der::kInteger));
  // At the end of the input an optional element is simply absent, which is a success.
  ASSERT_TRUE(parser.skipOptional(der::kInteger, present));
  EXPECT_FALSE(present);

  // The header claims five bytes and one follows, so asking for this tag or for another must fail
  // alike.
  Bytes broken = hex("a0 05 00");
  der::Parser brokenParser(input(broken));
  EXPECT_FALSE(brokenParser.readOptional(der::contextSpecificConstructed(0), value, present));
  EXPECT_FALSE(brokenParser.readOptional(der::kInteger, value, present));
}

TEST(DerParser, ReadsNestedSequencesAndRawElements) {
  Bytes inner = dertest::seq({dertest::integer(1), dertest::boolean(true)});
  Bytes bytes = dertest::cat({inner, dertest::null()});
  der::Parser outer(input(bytes));

  der::Tag tag = 0;
  ASSERT_TRUE(outer.peekTag(tag));
  EXPECT_EQ(tag, der::kSequence);
  // A copy has its own position, so reading from it leaves outer at the SEQUENCE.
  der::Parser copy = outer;
  der::Input raw;
  ASSERT_TRUE(copy.readRawTlv(raw));
  EXPECT_EQ(raw, input(inner));

  der::Parser seq;
  ASSERT_TRUE(outer.readSequence(seq));
  EXPECT_TRUE(seq.skip(der::kInteger));
  EXPECT_TRUE(seq.skip(der::kBoolean));
  EXPECT_FALSE(seq.hasMore());
  // The next element is a NULL, so this fails without moving, and the skip below still finds it.
  EXPECT_FALSE(outer.readSequence(seq));
  EXPECT_TRUE(outer.skip(der::kNull));
  EXPECT_FALSE(outer.hasMore());
  EXPECT_FALSE(outer.peekTag(tag));
}

TEST(DerParser, ConstructedStringsAreNotTheirPrimitiveTypes) {
  // DER encodes strings primitively only; 0x24 is a constructed OCTET STRING.
  Bytes bytes = hex("24 04 04 02 aa bb");
  der::Parser parser(input(bytes));
  der::Input value;
  EXPECT_FALSE(parser.read(der::kOctetString, value));
}

TEST(DerInput, ComparesBytesAndViewsText) {
  Bytes a = hex("01 02 03");
  Bytes b = hex("01 02 03");
  EXPECT_EQ(input(a), input(b));
  EXPECT_FALSE(input(a) == input(hex("01 02")));
  EXPECT_EQ(input(a).skipFirst(1), input(hex("02 03")));
  EXPECT_EQ(der::Input(std::string_view("ab")), input(hex("61 62")));
  // Both views are empty, so equality is settled by size and no byte is loaded.
  EXPECT_EQ(der::Input(), der::Input(std::string_view()));
}

}  // namespace

}  // namespace der
