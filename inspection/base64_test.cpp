/*
 * Checks Base64 decoding in three ways: against a table of expected results, against the scalar
 * path, and against text that OpenSSL encoded. The first two send each text through decodeAllWays,
 * which runs the four decoding functions on one path, expects them to agree, and folds them into
 * one optional string to compare. The scalar path is the yardstick for the vector ones, while the
 * table and OpenSSL hold it to results from outside the decoder. The random engines have fixed
 * seeds, so a failing text comes back on the next run.
 */
#include "inspection/base64.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

std::string asString(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Every path this processor can take; the scalar one always.
std::vector<Base64Path> paths() {
  std::vector<Base64Path> runnable;
  for (Base64Path path : {Base64Path::kScalar, Base64Path::kSsse3, Base64Path::kAvx2}) {
    // Vector instructions that the processor lacks would end the whole test program, so such a
    // path is left out instead of failing.
    if (base64PathRuns(path)) runnable.push_back(path);
  }
  return runnable;
}

// What each way of decoding gives on one path: the decoded bytes, or nothing.
// The four must agree, and a failed decode must leave its output alone.
std::optional<std::string> decodeAllWays(std::string_view text, Base64Path path) {
  // Bytes already in the output show up both a failed decode that touches them and a successful
  // one that appends instead of replacing.
  const std::vector<uint8_t> before = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  std::vector<uint8_t> out = before;
  const bool ok = decodeBase64(text, out, path);
  const std::optional<size_t> size = base64DecodedSize(text, path);
  // Decoding in place overwrites its argument, so it gets a copy; `text` is still needed for the
  // next call and for the comparison after a failure.
  std::string inPlace(text);
  const std::optional<size_t> inPlaceSize = decodeBase64InPlace(inPlace, path);
  // Exactly the room asked for, so that AddressSanitizer sees a store past it.
  std::vector<uint8_t> room(text.size() / 4 * 3 + kBase64OutputSlack);
  // For "Zg==" the room is 4 / 4 * 3 + 8 = 11 bytes, of which one is the result.
  const std::optional<size_t> onePassSize = decodeBase64To(text, room.data(), path);
  EXPECT_EQ(size.has_value(), ok);
  EXPECT_EQ(inPlaceSize.has_value(), ok);
  EXPECT_EQ(onePassSize.has_value(), ok);
  // Only the counted bytes are compared, as those behind them may hold anything. After a failure
  // `room` is not looked at, since this function may write there even then.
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

TEST(Base64, DecodesOrRefuses) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> bytes;
  };
  // "+/+/" is 62, 63, 62, 63, whose bits 111110 111111 111110 111111 regroup to fb ff bf. The
  // texts of 16 characters and more put a stray byte, a blank or padding inside or just behind a
  // vector block. The text with a zero byte needs its length given: as a plain literal it would
  // end at "Zm9" and be refused for a missing digit instead.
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
  for (Base64Path path : paths()) {
    SCOPED_TRACE(static_cast<int>(path));
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << '"' << c.text << '"');
      const std::optional<std::string> decoded = decodeAllWays(c.text, path);
      // Stops the test on a mismatch, so that `c.bytes` is not dereferenced when it is empty.
      ASSERT_EQ(decoded.has_value(), c.bytes.has_value());
      if (decoded) {
        EXPECT_EQ(*decoded, *c.bytes);
      }
    }
  }
}

// The vector paths classify a block's bytes by nibble tables and decode whole
// blocks; every byte value, at every place of a block and of a quantum, must
// be taken or refused as the scalar path does, and blanks anywhere must not
// shift the quanta.
TEST(Base64, VectorPathsAgreeWithTheScalarOne) {
  const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (int i = 0; i < 3; ++i) text += digits;
  // The text is now 3 * 64 + 4 = 196 characters and decodes to 145 bytes.
  text += "AB==";
  for (Base64Path path : paths()) {
    SCOPED_TRACE(static_cast<int>(path));
    for (int byte = 0; byte < 256; ++byte) {
      // 31 and 32 lie on either side of a 32-byte block's edge, 47 ends a 16-byte block, and the
      // last place is the first "=". Modulo 4 the places cover each position in a quantum.
      for (size_t place : {size_t{0}, size_t{5}, size_t{31}, size_t{32}, size_t{47}, size_t{100}, text.size() - 2}) {
        std::string changed = text;
        changed[place] = static_cast<char>(byte);
        SCOPED_TRACE(testing::Message() << "byte " << byte << " at " << place);
        ASSERT_EQ(decodeAllWays(changed, path), decodeAllWays(changed, Base64Path::kScalar));
      }
    }
    // Seeded anew for each path, so that every path meets the same texts.
    std::mt19937 random(11);
    for (int round = 0; round < 2000; ++round) {
      std::string mixed;
      const size_t quanta = random() % 40;
      for (size_t i = 0; i < 4 * quanta; ++i) {
        if (random() % 8 == 0) mixed += " \t\r\n"[random() % 4];
        mixed += digits[random() % 64];
      }
      if (random() % 3 == 0) mixed += random() % 2 ? "QQ==" : "QUI=";
      // About a quarter of the texts get one random byte, which may or may not make them invalid.
      // An empty text has no place to change, and the remainder by its size would divide by zero.
      if (random() % 4 == 0 && !mixed.empty()) mixed[random() % mixed.size()] = static_cast<char>(random());
      SCOPED_TRACE(mixed);
      ASSERT_EQ(decodeAllWays(mixed, path), decodeAllWays(mixed, Base64Path::kScalar));
    }
  }
}

TEST(Base64, DecodesWhatOpenSslEncodes) {
  std::mt19937 random(7);
  // Kept across the rounds, so each decode must replace the result of the one before.
  std::vector<uint8_t> out;
  for (size_t length = 0; length < 300; ++length) {
    std::vector<uint8_t> bytes(length);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
    // EVP_EncodeBlock writes four characters for every three bytes begun, and then a zero byte: 4
    // bytes need 4 * 2 + 1 = 9.
    std::string text(4 * ((length + 2) / 3) + 1, '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                  static_cast<int>(length));
    // The returned count leaves out the closing zero, which the decoder would refuse as a stray
    // byte.
    text.resize(static_cast<size_t>(written));
    SCOPED_TRACE(text);
    for (Base64Path path : paths()) {
      ASSERT_TRUE(decodeBase64(text, out, path));
      EXPECT_EQ(out, bytes);
    }
    // The same text broken at random places, so that quanta straddle breaks.
    std::string broken;
    for (char c : text) {
      // A blank may also land before or between the "=" signs, where it must be ignored too.
      if (random() % 5 == 0) broken += " \t\r\n"[random() % 4];
      broken += c;
    }
    for (Base64Path path : paths()) {
      ASSERT_TRUE(decodeBase64(broken, out, path)) << broken;
      EXPECT_EQ(out, bytes);
    }
  }
}

}  // namespace
