#include "watch/hash.h"

#include <gtest/gtest.h>

#include <string>

namespace watch {

namespace {

// Each hash reads every byte of its text and none around it: the same text
// amid other bytes hashes the same, and a change to any one byte, at any
// length up to past a few rounds, changes it.
TEST(Hash, ReadsEachByteOfItsTextAndNoMore) {
  for (size_t size = 0; size <= 50; ++size) {
    SCOPED_TRACE(size);
    std::string text;
    for (size_t i = 0; i < size; ++i) text.push_back(static_cast<char>('a' + i % 26));
    const std::string amid = "[[[[[[[[[[[[[[[[" + text + "]]]]]]]]]]]]]]]]";
    const std::string_view again = std::string_view(amid).substr(16, size);
    EXPECT_EQ(hashLongBytes(again), hashLongBytes(text));
    EXPECT_EQ(hashBytes(again, 7), hashBytes(text, 7));
    for (size_t at = 0; at < size; ++at) {
      std::string changed = text;
      changed[at] ^= 0x01;
      EXPECT_NE(hashLongBytes(changed), hashLongBytes(text)) << at;
      EXPECT_NE(hashBytes(changed, 7), hashBytes(text, 7)) << at;
    }
    if (size > 0) {
      EXPECT_NE(hashLongBytes(std::string_view(text).substr(0, size - 1)), hashLongBytes(text));
    }
  }
}

}  // namespace

}  // namespace watch
