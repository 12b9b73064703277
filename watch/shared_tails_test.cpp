#include "watch/shared_tails.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace watch {

namespace {

// The most trailing elements each path shares with another, pair by pair.
std::vector<uint32_t> bruteForce(const std::vector<std::string>& paths) {
  std::vector<std::vector<std::string>> elements;
  for (const std::string& path : paths) {
    std::vector<std::string>& mine = elements.emplace_back();
    for (size_t at = 1; at < path.size();) {
      const size_t slash = std::min(path.find('/', at), path.size());
      mine.push_back(path.substr(at, slash - at));
      at = slash + 1;
    }
  }
  std::vector<uint32_t> shared(paths.size(), 0);
  for (size_t a = 0; a < paths.size(); ++a) {
    for (size_t b = 0; b < paths.size(); ++b) {
      if (a == b) continue;
      uint32_t common = 0;
      while (common < elements[a].size() && common < elements[b].size() &&
             elements[a][elements[a].size() - 1 - common] == elements[b][elements[b].size() - 1 - common]) {
        ++common;
      }
      shared[a] = std::max(shared[a], common);
    }
  }
  return shared;
}

// Random sets of paths over few element names, so that tails are shared at
// every depth; the hashes narrowed to nothing, so that every group is told
// apart by comparing elements alone.
TEST(SharedTails, AgreeWithEveryPairCompared) {
  std::mt19937 random(11);
  const std::vector<std::string> names = {"a", "b", "ab", "a:b", "cert.pem", "..", "x.y"};
  for (int round = 0; round < 200; ++round) {
    std::set<std::string> unique;
    const size_t count = 1 + random() % 40;
    while (unique.size() < count) {
      std::string path;
      const size_t depth = random() % 6;
      for (size_t i = 0; i < depth; ++i) path += "/" + names[random() % names.size()];
      unique.insert(path.empty() ? "/" : path);
    }
    const std::vector<std::string> paths(unique.begin(), unique.end());
    StringList list;
    for (const std::string& path : paths) list.push(path);
    const std::vector<uint32_t> expected = bruteForce(paths);
    EXPECT_EQ(sharedTails(list), expected);
    EXPECT_EQ(sharedTails(list, 0), expected);
    EXPECT_EQ(sharedTails(list, 3), expected);
  }
}

// Files of one folder share nothing; a folder that only looks the same, or
// that holds another's folder, does not make them so.
TEST(SharedTails, OneFolderAndNearlyOne) {
  const std::vector<std::vector<std::string>> cases = {
      {"/d/a.pem", "/d/b.pem", "/d/c"},
      {"/a", "/b"},
      {"/d/x", "/e/x", "/d/y"},
      {"/d/x", "/d/e/x"},
      {"/d/x", "/dx", "/d"},
      {"/", "/d", "/e"},
      {"/d/e", "/d/e/f", "/d/g"},
  };
  for (const std::vector<std::string>& paths : cases) {
    StringList list;
    for (const std::string& path : paths) list.push(path);
    EXPECT_EQ(sharedTails(list), bruteForce(paths)) << paths[0] << " " << paths[1];
  }
}

}  // namespace

}  // namespace watch
