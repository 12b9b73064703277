#include "watch/expand.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/scratch_directory.h"

namespace {

TEST(AppendNormalisedPath, Rows) {
  const struct {
    std::string path;
    std::string expected;
  } cases[] = {
      {"/a/b", "/a/b"},
      {"/a//./b/", "/a/b"},
      {"//a/./././b//c/.", "/a/b/c"},
      {"/a/../b", "/a/../b"},
      {"/a/..", "/a/.."},
      {"/", "/"},
      {"/./", "/"},
      {"x.pem", "/cwd/x.pem"},
      {"./x/../y", "/cwd/x/../y"},
      {"", "/cwd"},
      {".", "/cwd"},
      {"..", "/cwd/.."},
      {"/a/.hidden/x.", "/a/.hidden/x."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string out = "kept:";
    appendNormalisedPath(out, c.path, "/cwd/");
    EXPECT_EQ(out, "kept:" + c.expected);
  }
  std::string root;
  appendNormalisedPath(root, ".", "/");
  EXPECT_EQ(root, "/");
}

TEST(HasGlobMagic, Rows) {
  for (const char* magic : {"*", "/a/*.pem", "/a/?", "/a/[ab]", "/a/\\x", "/a/[#]"}) EXPECT_TRUE(hasGlobMagic(magic)) << magic;
  for (const char* plain : {"", "/a/b.pem", "/a/{b,c}", "~/x", "/a/b c"}) EXPECT_FALSE(hasGlobMagic(plain)) << plain;
}

struct Watched {
  std::string path;
  std::string reason;  // empty when the file is read
  EntryKind kind = EntryKind::kFile;
  bool operator==(const Watched&) const = default;
};

std::vector<Watched> watched(const Expansion& expansion) {
  std::vector<Watched> all;
  const WatchedFiles& files = expansion.files;
  EXPECT_EQ(files.unread.size(), files.paths.size());
  EXPECT_EQ(files.kinds.size(), files.paths.size());
  for (size_t i = 0; i < files.paths.size(); ++i) {
    all.push_back({std::string(files.paths[i]), files.unread[i] == 0 ? "" : files.reasons[files.unread[i] - 1],
                   files.kinds[i]});
  }
  return all;
}

void PrintTo(const Watched& file, std::ostream* out) {
  *out << file.path << " (" << file.reason << ") kind " << static_cast<int>(file.kind);
}

class ExpandPatterns : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir((scratch_ / "a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((scratch_ / "b").c_str(), 0755), 0);
    for (const char* name : {"a/x.pem", "a/y.pem", "a/.hidden.pem", "a/z.crt", "b/x.pem", "b/[x].pem"}) {
      writeFile(scratch_ / name, "");
    }
    ASSERT_EQ(symlink("absent", (scratch_ / "b/dangling.pem").c_str()), 0);
    char buffer[4096];
    ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
    saved_ = buffer;
    ASSERT_EQ(chdir(scratch_.path().c_str()), 0);
  }
  void TearDown() override { EXPECT_EQ(chdir(saved_.c_str()), 0); }

  std::vector<Watched> expand(const std::vector<WatchEntry>& entries) {
    const Expansion expansion = expandPatterns(entries, scratch_.path());
    EXPECT_EQ(expansion.error, "");
    return watched(expansion);
  }

  ScratchDirectory scratch_;
  std::string saved_;
};

TEST_F(ExpandPatterns, Rows) {
  const std::string s = scratch_.path();
  const std::string noMatch = "no file matches the pattern";
  const struct {
    std::string name;
    std::vector<WatchEntry> entries;
    std::vector<Watched> files;
  } cases[] = {
      {"sorted, no leading dot", {{EntryKind::kFile, false, s + "/a/*.pem"}}, {{s + "/a/x.pem", ""}, {s + "/a/y.pem", ""}}},
      {"a file matched twice keeps its first place",
       {{EntryKind::kFile, false, s + "/a/y.pem"}, {EntryKind::kFile, false, s + "/*/?.pem"},
        {EntryKind::kFile, false, s + "//a/./x.pem"}},
       {{s + "/a/y.pem", ""}, {s + "/a/x.pem", ""}, {s + "/b/x.pem", ""}}},
      {"relative patterns from the current directory",
       {{EntryKind::kFile, false, "a/z.*"}, {EntryKind::kFile, false, "./b/../a/z.crt"}},
       {{s + "/a/z.crt", ""}, {s + "/b/../a/z.crt", ""}}},
      {"a bracket matches, a backslash escapes",
       {{EntryKind::kFile, false, s + "/b/[[]x].pem"}, {EntryKind::kFile, false, s + "/b/\\[x\\].pem"}},
       {{s + "/b/[x].pem", ""}}},
      {"a dangling link is matched", {{EntryKind::kFile, true, s + "/b/dangling.pem"}}, {{s + "/b/dangling.pem", ""}}},
      {"unmatched and optional: left out",
       {{EntryKind::kFile, true, s + "/a/*.der"}, {EntryKind::kFile, true, s + "/a/absent.pem"}},
       {}},
      {"unmatched without magic: read as written",
       {{EntryKind::kFile, false, s + "/a//absent.pem"}, {EntryKind::kFile, false, "absent/x.pem"}},
       {{s + "/a/absent.pem", ""}, {s + "/absent/x.pem", ""}}},
      {"unmatched with magic: not read, and why",
       {{EntryKind::kFile, false, s + "/a/*.der"}, {EntryKind::kFile, false, s + "/absent/*/x.pem"},
        {EntryKind::kFile, false, "gone/*.pem"}},
       {{s + "/a/*.der", noMatch},
        {s + "/absent/*/x.pem",
         noMatch + ", and its directory \"" + s + "/absent\" cannot be opened: No such file or directory"},
        {s + "/gone/*.pem", noMatch + ", and its directory \"" + s + "/gone\" cannot be opened: No such file or directory"}}},
      {"a file matched twice is read as its first match says",
       {{EntryKind::kBundle, false, s + "/a/x.pem"}, {EntryKind::kFile, false, s + "/a/*.pem"},
        {EntryKind::kKubeconfig, false, s + "/a/y.pem"}, {EntryKind::kKubeconfig, false, s + "/a/absent.conf"},
        {EntryKind::kBundle, false, s + "/a/*.der"}},
       {{s + "/a/x.pem", "", EntryKind::kBundle},
        {s + "/a/y.pem", "", EntryKind::kFile},
        {s + "/a/absent.conf", "", EntryKind::kKubeconfig},
        {s + "/a/*.der", noMatch, EntryKind::kBundle}}},
      {"an unmatched pattern once, at its first place",
       {{EntryKind::kFile, false, s + "/a/*.der"}, {EntryKind::kFile, false, s + "/a/x.pem"},
        {EntryKind::kFile, false, s + "/a/./*.der"}},
       {{s + "/a/*.der", noMatch}, {s + "/a/x.pem", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(expand(c.entries), c.files);
  }
}

}  // namespace
