#include "watch/string_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace watch {

namespace {

TEST(StringList, KeepOnly) {
  // The first two cases and the empty one keep a prefix, so they only truncate; the other two move
  // strings down over a gap.
  const struct {
    std::vector<uint32_t> kept;
    std::vector<std::string> expected;
  } cases[] = {
      {{0, 1, 2, 3}, {"/a", "", "/ccc", "/dd"}},
      {{0, 1}, {"/a", ""}},
      {{0, 2, 3}, {"/a", "/ccc", "/dd"}},
      {{1, 3}, {"", "/dd"}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    StringList list;
    for (const char* text : {"/a", "", "/ccc", "/dd"}) list.push(text);
    list.keepOnly(c.kept);
    std::vector<std::string> strings;
    size_t bytes = 0;
    for (size_t i = 0; i < list.size(); ++i) {
      strings.emplace_back(list[i]);
      EXPECT_STREQ(list.cString(i), strings.back().c_str());
      bytes += strings.back().size();
    }
    EXPECT_EQ(strings, c.expected);
    EXPECT_EQ(list.bytes(), bytes);
    // Later strings follow the kept ones.
    list.push("/e");
    EXPECT_EQ(list[list.size() - 1], "/e");
  }
}

// Strings of every size, the empty one too, keep their bytes as the list
// grows under them; a list moved from is empty and takes more.
TEST(StringList, GrowsAndMoves) {
  StringList list;
  std::vector<std::string> expected;
  for (size_t i = 0; i < 300; ++i) {
    const std::string head(i % 7, 'a' + static_cast<char>(i % 26));
    const std::string tail(i % 70, '0' + static_cast<char>(i % 10));
    list.push(head, tail);
    expected.push_back(head + tail);
  }
  StringList moved = std::move(list);
  ASSERT_EQ(moved.size(), expected.size());
  size_t bytes = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(moved[i], expected[i]);
    EXPECT_STREQ(moved.cString(i), expected[i].c_str());
    bytes += expected[i].size();
  }
  EXPECT_EQ(moved.bytes(), bytes);
  EXPECT_EQ(list.size(), 0u);
  EXPECT_EQ(list.bytes(), 0u);
  list.push("/again");
  EXPECT_EQ(list[0], "/again");
}

}  // namespace

}  // namespace watch
