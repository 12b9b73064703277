/*
 * Checks the text conversions against byte strings written out in hex, covering ordinary input as
 * well as the fallbacks for malformed input.
 */
#include "inspection/pkcs12/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inspection/testing/der_builder.h"

namespace {

// Copies the secret into a plain vector so that EXPECT_EQ can compare it and print differences.
std::vector<uint8_t> bytesOf(const pkcs12::SecretBytes& secret) {
  return {secret.data(), secret.data() + secret.size()};
}

std::span<const uint8_t> spanOf(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The empty passphrase still yields the two-byte terminator. In the last case e9 announces a
// three-byte character that never comes, so both bytes are widened singly.
TEST(BmpPassword, IsUtf16BigEndianWithTwoZeroBytes) {
  EXPECT_EQ(bytesOf(pkcs12::bmpPassword({})), dertest::hex("00 00"));
  EXPECT_EQ(bytesOf(pkcs12::bmpPassword(spanOf("ab"))), dertest::hex("00 61 00 62 00 00"));
  // é, € and 😀 (a surrogate pair).
  EXPECT_EQ(bytesOf(pkcs12::bmpPassword(spanOf("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"))),
            dertest::hex("00 e9 20 ac d8 3d de 00 00 00"));
  // Bytes that are not UTF-8 become one character each.
  EXPECT_EQ(bytesOf(pkcs12::bmpPassword(spanOf("a\xe9"))), dertest::hex("00 61 00 e9 00 00"));
}

TEST(Utf8FromBmp, ConvertsPairsAndReplacesWhatIsNoCharacter) {
  const auto utf8 = [](const char* hex) {
    const dertest::Bytes bytes = dertest::hex(hex);
    return pkcs12::utf8FromBmp(dertest::input(bytes));
  };
  EXPECT_EQ(utf8("00 61 00 e9 20 ac d8 3d de 00"), "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
  // The lone high surrogate becomes U+FFFD while the unit after it survives.
  EXPECT_EQ(utf8("d8 3d 00 61"), "\xef\xbf\xbd" "a");
  EXPECT_EQ(utf8("00 61 00"), "a\xef\xbf\xbd");
  EXPECT_EQ(utf8(""), "");
}

TEST(RefusalText, ShowsOidsAndCounts) {
  EXPECT_EQ(pkcs12::dottedOid(dertest::input(dertest::oidContents("1.2.840.113549.1.12.1.1"))),
            "1.2.840.113549.1.12.1.1");
  // 86 has its continuation bit set, so the second number never ends.
  EXPECT_EQ(pkcs12::dottedOid(dertest::input(dertest::hex("2a 86"))), "a malformed object identifier");
  EXPECT_EQ(pkcs12::groupedNumber(0), "0");
  EXPECT_EQ(pkcs12::groupedNumber(999), "999");
  EXPECT_EQ(pkcs12::groupedNumber(10000000), "10,000,000");
}

}  // namespace
