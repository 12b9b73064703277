#include "watch/text_arena.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace watch {

namespace {

// Every text kept reads as it was, across the ends of blocks, past a text
// longer than a block, and with empty ones among them, first too, while many
// more are kept; some written in place in room larger than they are, after
// room written and left.
TEST(TextArena, KeptTextsStayAsTheyWere) {
  TextArena arena;
  std::vector<std::string> texts;
  std::vector<std::string_view> kept;
  for (size_t i = 0; i < 6000; ++i) {
    const size_t size = i == 3000 ? size_t{600} << 10 : i % 7 == 0 ? 0 : 1 + (i * 37) % 300;
    std::string text(size, static_cast<char>('a' + i % 26));
    if (size > 0) text[0] = static_cast<char>(i);
    if (i % 11 == 3) std::memset(arena.room(2000), '#', 2000);
    if (i % 5 == 1) {
      std::memcpy(arena.room(text.size() + 400), text.data(), text.size());
      arena.keep(text.size());
    } else {
      arena.push(text);
    }
    kept.push_back(arena[arena.size() - 1]);
    texts.push_back(std::move(text));
  }
  ASSERT_EQ(arena.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(arena[i], texts[i]) << i;
    EXPECT_EQ(arena[i].data(), kept[i].data()) << i;
  }
}

}  // namespace

}  // namespace watch
