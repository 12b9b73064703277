#include "inspection/pem/base64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "inspection/testing/base64_whole_text.h"
#include "inspection/testing/openssl_pem.h"
#include "inspection/testing/vector_levels.h"

namespace pem {

namespace {

using base64test::base64DecodedSize;
using base64test::decodeBase64;
using base64test::decodeBase64To;

std::string asString(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// What each way of decoding gives at one level: the decoded bytes, or
// nothing. The four must agree, and a failed decode must leave its output
// alone.
std::optional<std::string> decodeAllWays(std::string_view text, VectorLevel level) {
  const std::vector<uint8_t> before = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  std::vector<uint8_t> out = before;
  const bool ok = decodeBase64(text, out, level);
  const std::optional<size_t> size = base64DecodedSize(text, level);
  std::string inPlace(text);
  const std::optional<size_t> inPlaceSize = decodeBase64InPlace(inPlace, level);
  // Exactly the room asked for, so that AddressSanitizer sees a store past it.
  std::vector<uint8_t> room(text.size() / 4 * 3 + kBase64OutputSlack);
  const std::optional<size_t> onePassSize = decodeBase64To(text, room.data(), level);
  EXPECT_EQ(size.has_value(), ok);
  EXPECT_EQ(inPlaceSize.has_value(), ok);
  EXPECT_EQ(onePassSize.has_value(), ok);
  if (ok && onePassSize) {
    EXPECT_EQ(std::string(room.begin(), room.begin() + static_cast<std::ptrdiff_t>(*onePassSize)), asString(out));
  }
  if (!ok) {
    EXPECT_EQ(out, before);
    EXPECT_EQ(inPlace, text);
    return std::nullopt;
  }
  EXPECT_EQ(*size, out.size());
  EXPECT_EQ(inPlace.substr(0, *inPlaceSize), asString(out));
  return asString(out);
}

// How far the text can be a body and what that prefix decodes to, read both
// ways at one level: checked then decoded, and in one pass. Both must agree.
struct Prefix {
  size_t length = 0;
  std::optional<std::string> bytes;
  bool operator==(const Prefix&) const = default;
};

Prefix prefixBothWays(std::string_view text, VectorLevel level) {
  const Base64Prefix checked = checkBase64Prefix(text, level);
  std::vector<uint8_t> room(text.size() / 4 * 3 + kBase64OutputSlack);
  const Base64Prefix onePass = decodeBase64PrefixTo(text, room.data(), level);
  EXPECT_EQ(checked.length, onePass.length);
  EXPECT_EQ(checked.decodedSize, onePass.decodedSize);
  Prefix prefix{checked.length, std::nullopt};
  if (!checked.decodedSize || !onePass.decodedSize) return prefix;
  std::vector<uint8_t> out(*checked.decodedSize + kBase64OutputSlack);
  decodeCheckedBase64(text, checked, out.data(), level);
  out.resize(*checked.decodedSize);
  room.resize(*onePass.decodedSize);
  EXPECT_EQ(out, room);
  prefix.bytes = asString(out);
  return prefix;
}

// Every test runs at each vector level the processor has.
class Base64AtLevel : public testing::TestWithParam<VectorLevel> {};

// A body is read up to the first byte that none may hold where it stands:
// the byte that starts an END line, say.
TEST_P(Base64AtLevel, ReadsTheLongestPrefixThatCanBeABody) {
  struct Case {
    std::string_view text;
    size_t length;
    std::optional<std::string_view> bytes;
  };
  const Case cases[] = {
      {"", 0, ""},
      {"Zm9v\n-----END X-----\n", 5, "foo"},
      {"Zm9v\r\n-----END X-----", 6, "foo"},
      {"Zg==\n-----END X-----", 5, "f"},
      {"Zm8=\n \n-", 7, "fo"},
      {"Zg\n-", 3, std::nullopt},
      {"Zg==Zg==", 4, "f"},
      {"Zg=Zg", 3, std::nullopt},
      {"Zm9v!Zm9v", 4, "foo"},
      {"Zm9vYmFyZm9vYmFyZm9vYmFyZm9vYmFyZm9vYmFyZm9vYmFyZm9vYmFyZm9vYmFy\n-----END", 65,
       "foobarfoobarfoobarfoobarfoobarfoobarfoobarfoobar"},
      {"Zm9vYmFyZm9vYmFyZm9vYmFyZm9vYmFyZm9vYmFy:m9vYmFyZm9vYmFyZm9vYmFy", 40, "foobarfoobarfoobarfoobarfoobar"},
      {"Zm9vYmFyZm9vYmFyZm9vYmFyZm9vYmF:Zm9vYmFyZm9vYmFyZm9vYmFy", 31, std::nullopt},
      {"=", 1, std::nullopt},
      {"Zm9v=", 5, std::nullopt},
      {"Zg===\n-", 6, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << '"');
    const Prefix prefix = prefixBothWays(c.text, GetParam());
    EXPECT_EQ(prefix.length, c.length);
    ASSERT_EQ(prefix.bytes.has_value(), c.bytes.has_value());
    if (prefix.bytes) {
      EXPECT_EQ(*prefix.bytes, *c.bytes);
    }
  }
}

TEST_P(Base64AtLevel, DecodesOrRefuses) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> bytes;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYmFy", "foobar"},
      {"+/+/", "\xfb\xff\xbf"},
      {"Zm 9v\r\nYm\tFy\n", "foobar"},
      {"Z\rm9v", "foo"},
      {"Zm9vYg==\n  \r\n", "foob"},
      {"Zm9vYmFy\nZm9v YmFyZg==", "foobarfoobarf"},
      {"Zm9vYmFyZm9vYmFy-", std::nullopt},
      {"Zm9vYmFyZm9vYmFyZm9vYmFyZm9vYmFy", "foobarfoobarfoobarfoobar"},
      {"Zm9vYmFyZm9v YmFyZm9vYmFyZm9vYmFy", "foobarfoobarfoobarfoobar"},
      {"Zm9vYmFyZm9vYmFyZm9vYg==\n", "foobarfoobarfoob"},
      {"Zm9vYmFyZm9vY-FyZm9vYmFyZm9vYmFy", std::nullopt},
      {"Zm9vYmFyZm9vYg==Zm9vYmFyZm9vYmFy", std::nullopt},
      {"Zm9vYmF-Zm9vYmFy", std::nullopt},
      {"Zm9vYmFy\nZm9vYmFy\nZm9v=mFy", std::nullopt},
      {"Zg= =\t", "f"},
      {"Zh==", "f"},  // non-zero padding bits are allowed
      {"Zm9=", "fo"},
      {"Zg", std::nullopt},
      {"Zm8", std::nullopt},
      {"Zg=", std::nullopt},
      {"Z===", std::nullopt},
      {"Z", std::nullopt},
      {"=", std::nullopt},
      {"==", std::nullopt},
      {"====", std::nullopt},
      {"Zm9v=", std::nullopt},
      {"Zm9v====", std::nullopt},
      {"Zg===", std::nullopt},
      {"Zm=v", std::nullopt},
      {"=Zm9", std::nullopt},
      {"Zg==Zg==", std::nullopt},
      {"Zg==\nZm9v", std::nullopt},
      {"Zg==x", std::nullopt},
      {"Zg==-", std::nullopt},
      {"Zm9-", std::nullopt},
      {"Zm9_", std::nullopt},
      {"Zm9\v", std::nullopt},
      {"Zm9\fv", std::nullopt},
      {std::string_view("Zm9\0v", 5), std::nullopt},
      {"Zm9\xc3\xa9", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << '"');
    const std::optional<std::string> decoded = decodeAllWays(c.text, GetParam());
    ASSERT_EQ(decoded.has_value(), c.bytes.has_value());
    if (decoded) {
      EXPECT_EQ(*decoded, *c.bytes);
    }
  }
}

// The vector levels classify a block's bytes by nibble tables and decode
// whole blocks; every byte value, at every place of a block and of a quantum,
// must be taken or refused as the scalar level does, and blanks anywhere must
// not shift the quanta.
TEST_P(Base64AtLevel, AgreesWithTheScalarLevel) {
  const VectorLevel level = GetParam();
  const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (int i = 0; i < 3; ++i) text += digits;
  text += "AB==";
  for (int byte = 0; byte < 256; ++byte) {
    for (size_t place : {size_t{0}, size_t{5}, size_t{31}, size_t{32}, size_t{47}, size_t{100}, text.size() - 2}) {
      std::string changed = text;
      changed[place] = static_cast<char>(byte);
      SCOPED_TRACE(testing::Message() << "byte " << byte << " at " << place);
      ASSERT_EQ(decodeAllWays(changed, level), decodeAllWays(changed, VectorLevel::kScalar));
      ASSERT_EQ(prefixBothWays(changed, level), prefixBothWays(changed, VectorLevel::kScalar));
    }
  }
  std::mt19937 random(11);
  for (int round = 0; round < 2000; ++round) {
    std::string mixed;
    const size_t quanta = random() % 40;
    for (size_t i = 0; i < 4 * quanta; ++i) {
      if (random() % 8 == 0) mixed += " \t\r\n"[random() % 4];
      mixed += digits[random() % 64];
    }
    if (random() % 3 == 0) mixed += random() % 2 ? "QQ==" : "QUI=";
    if (random() % 4 == 0 && !mixed.empty()) mixed[random() % mixed.size()] = static_cast<char>(random());
    SCOPED_TRACE(mixed);
    ASSERT_EQ(decodeAllWays(mixed, level), decodeAllWays(mixed, VectorLevel::kScalar));
    ASSERT_EQ(prefixBothWays(mixed, level), prefixBothWays(mixed, VectorLevel::kScalar));
  }
}

// PEM bodies go a line of 64 digits at a time, and the last line's digits by
// whole quanta: a stray byte anywhere in a line or in its line break, and
// last lines of every length, must give what the scalar level gives. The
// one-pass decode gets only the room that the text up to the END line asks
// for, so that AddressSanitizer sees a store past it.
TEST_P(Base64AtLevel, AgreesWithTheScalarLevelOnPemLines) {
  const VectorLevel level = GetParam();
  const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string end = "-----END X-----\n";
  const auto tightPrefix = [&](std::string_view text, VectorLevel at) {
    std::vector<uint8_t> room(std::min(text.find('-'), text.size()) / 4 * 3 + kBase64OutputSlack);
    const Base64Prefix prefix = decodeBase64PrefixTo(text, room.data(), at);
    room.resize(prefix.decodedSize.value_or(0));
    return std::make_pair(prefix.length, prefix.decodedSize ? std::optional(asString(room)) : std::nullopt);
  };
  const auto agree = [&](const std::string& text) {
    SCOPED_TRACE(testing::Message() << '"' << text << '"');
    ASSERT_EQ(tightPrefix(text, level), tightPrefix(text, VectorLevel::kScalar));
    ASSERT_EQ(prefixBothWays(text, level), prefixBothWays(text, VectorLevel::kScalar));
  };
  for (size_t last = 0; last <= 64; ++last) {
    for (std::string_view lineBreak : {"\n", "\r\n"}) {
      std::string text = digits + std::string(lineBreak) + digits + std::string(lineBreak);
      text += digits.substr(0, last);
      if (last % 4 == 2) text += "==";
      if (last % 4 == 3) text += "=";
      agree(text + std::string(lineBreak) + end);
      agree(text + end);
    }
  }
  const std::string text = digits + "\n" + digits + "\r\n" + digits + "\n" + digits.substr(0, 42) + "==\n" + end;
  for (int byte = 0; byte < 256; ++byte) {
    for (const size_t place : std::initializer_list<size_t>{0, 31, 32, 63, 64, 65, 96, 128, 129, 130, 195, 196, 227, 237, 238, 240, 241}) {
      std::string changed = text;
      changed[place] = static_cast<char>(byte);
      agree(changed);
    }
  }
  // The bytes that the line checks tell apart, at every place of bodies whose
  // lines all end alike, some of them of 64 digits, and before 65 bytes of text
  // or fewer.
  std::string lineFeeds;
  std::string crlf;
  for (size_t line = 0; line < 4; ++line) {
    lineFeeds += digits + "\n";
    crlf += digits + "\r\n";
  }
  const std::string bodies[] = {lineFeeds + "QUJD\n" + end, crlf + "QUI=\r\n" + end, lineFeeds + digits.substr(0, 60),
                                lineFeeds + digits.substr(0, 10) + "\n" + digits + "\n" + end,
                                digits.substr(0, 63) + "\n" + digits + "\n" + end};
  for (const std::string& body : bodies) {
    for (const char byte : std::string_view("\0\t\n\r -=:@`[{/+\x7f\x80\xaa\xc1\xff", 20)) {
      for (size_t place = 0; place < body.size(); ++place) {
        std::string changed = body;
        changed[place] = byte;
        agree(changed);
      }
    }
  }
}

TEST_P(Base64AtLevel, DecodesWhatOpenSslEncodes) {
  std::mt19937 random(7);
  std::vector<uint8_t> out;
  for (size_t length = 0; length < 300; ++length) {
    std::vector<uint8_t> bytes(length);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
    const std::string text = pemtest::opensslBase64(bytes);
    SCOPED_TRACE(text);
    ASSERT_TRUE(decodeBase64(text, out, GetParam()));
    EXPECT_EQ(out, bytes);
    // The same text broken at random places, so that quanta straddle breaks.
    std::string broken;
    for (char c : text) {
      if (random() % 5 == 0) broken += " \t\r\n"[random() % 4];
      broken += c;
    }
    ASSERT_TRUE(decodeBase64(broken, out, GetParam())) << broken;
    EXPECT_EQ(out, bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryLevel, Base64AtLevel, testing::ValuesIn(supportedVectorLevels()), vectorLevelTestName);

}  // namespace

}  // namespace pem
