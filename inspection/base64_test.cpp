#include "inspection/base64.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <optional>
#include <random>
#include <string>

namespace {

std::string asString(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(Base64, DecodesOrRefuses) {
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
    const std::vector<uint8_t> before = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    std::vector<uint8_t> out = before;
    bool ok = decodeBase64(c.text, out);
    std::optional<size_t> size = base64DecodedSize(c.text);
    ASSERT_EQ(ok, c.bytes.has_value());
    ASSERT_EQ(size.has_value(), c.bytes.has_value());
    if (ok) {
      EXPECT_EQ(asString(out), *c.bytes);
      EXPECT_EQ(*size, c.bytes->size());
    } else {
      EXPECT_EQ(out, before);  // untouched on failure
    }
  }
}

TEST(Base64, DecodesWhatOpenSslEncodes) {
  std::mt19937 random(7);
  std::vector<uint8_t> out;
  for (size_t length = 0; length < 300; ++length) {
    std::vector<uint8_t> bytes(length);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
    std::string text(4 * ((length + 2) / 3) + 1, '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                  static_cast<int>(length));
    text.resize(static_cast<size_t>(written));
    SCOPED_TRACE(text);
    ASSERT_TRUE(decodeBase64(text, out));
    EXPECT_EQ(out, bytes);
    // The same text broken at random places, so that quanta straddle breaks.
    std::string broken;
    for (char c : text) {
      if (random() % 5 == 0) broken += " \t\r\n"[random() % 4];
      broken += c;
    }
    ASSERT_TRUE(decodeBase64(broken, out)) << broken;
    EXPECT_EQ(out, bytes);
  }
}

}  // namespace
