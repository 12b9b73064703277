#include "watch/string_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace watch {

namespace {

TEST(StringList, KeepOnly) {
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

}  // namespace

}  // namespace watch
