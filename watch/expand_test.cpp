/*
 * Checks pattern expansion in two layers: the path and list helpers on plain strings, and
 * expandPatterns on real files in a scratch directory. The fixture makes that directory the
 * process's working directory, so relative patterns open the same folders that the
 * currentDirectory argument names. An expansion then goes through inspectClaims, and the claims it
 * returns are turned into rows of path, reason and source. Rows are compared in order, so a test
 * fails on a wrong order as well as on a wrong path.
 */
#include "watch/expand.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/scratch_directory.h"
#include "watch/series.h"

namespace watch {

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
    // The output starts non-empty because the function appends: it must compare with the size it
    // began at, not with zero. For /./ no element is added, and the lone '/' has to come after the
    // text already there.
    std::string out = "kept:";
    appendNormalisedPath(out, c.path, "/cwd/");
    EXPECT_EQ(out, "kept:" + c.expected);
  }
  // Neither "." nor the root as current directory adds an element, so the result comes only from
  // the last step, which writes '/' when nothing was appended.
  std::string root;
  appendNormalisedPath(root, ".", "/");
  EXPECT_EQ(root, "/");
}

TEST(HasGlobMagic, Rows) {
  // The escape row holds one backslash, which counts as magic although it matches just one name:
  // the text as written is not the name.
  for (const char* magic : {"*", "/a/*.pem", "/a/?", "/a/[ab]", "/a/\\x", "/a/[#]"}) EXPECT_TRUE(hasGlobMagic(magic)) << magic;
  // Braces and a tilde are ordinary characters here, since only * ? [ and the backslash count.
  for (const char* plain : {"", "/a/b.pem", "/a/{b,c}", "~/x", "/a/b c"}) EXPECT_FALSE(hasGlobMagic(plain)) << plain;
}

TEST(FirstOccurrences, AgreeWithASearchFromTheStart) {
  // A fixed seed gives the same lists on every run, so a failing round can be repeated.
  std::mt19937 random(3);
  for (int round = 0; round < 100; ++round) {
    StringList list;
    std::vector<std::string> strings;
    std::vector<uint32_t> runEnds;
    // Zero to five runs, so that the empty list and the single run, which skips the heap and
    // compares neighbours, come up beside the merge.
    for (size_t runs = random() % 6; runs > 0; --runs) {
      std::vector<std::string> run;
      // Up to 29 strings drawn from 20 names, so a path can repeat within one run as well as
      // across runs.
      for (size_t i = random() % 30; i > 0; --i) run.push_back("/p/" + std::to_string(random() % 20));
      // firstOccurrences needs each run in byte order; unsorted runs would leave equal strings
      // apart in the merge and unrecognised.
      std::sort(run.begin(), run.end());
      for (const std::string& text : run) {
        strings.push_back(text);
        list.push(text);
      }
      // An empty run repeats the previous end, or 0 at the start, and has to be skipped without
      // shifting the runs after it.
      runEnds.push_back(static_cast<uint32_t>(strings.size()));
    }
    std::vector<uint32_t> expected;
    for (const std::string& text : strings) {
      // The search from the start is the definition itself. Runs {/p/1, /p/3} and {/p/1} have the
      // ends 2 and 3 and give 0, 1, 0.
      expected.push_back(static_cast<uint32_t>(std::find(strings.begin(), strings.end(), text) - strings.begin()));
    }
    EXPECT_EQ(firstOccurrences(list, runEnds), expected);
  }
}

struct Watched {
  std::string path;
  std::string reason;  // empty when the file is read
  // Compared by address, so a row must name the same source object as the entry. Rows that leave
  // it out expect kFile.
  const sources::Source* kind = &sources::kFile;
  bool operator==(const Watched&) const = default;
};

// The files a run watches from `expansion`, with the reason of those that
// read 0 unread.
std::vector<Watched> watched(const Expansion& expansion, const std::vector<WatchEntry>& entries,
                             const std::string& currentDirectory) {
  // These vectors are indexed by claim or by entry below, so their sizes must agree. An ASSERT
  // would not compile in a function that returns a value, so a mismatch is reported and the code
  // goes on.
  EXPECT_EQ(expansion.kinds.size(), expansion.paths.size());
  EXPECT_EQ(expansion.entryEnds.size(), entries.size());
  EXPECT_EQ(expansion.firstClaim.size(), expansion.paths.size());
  inspection::InspectionBuffers buffers;
  SeriesList series;
  RunBudget budget;
  const std::vector<uint32_t> files = inspectClaims(expansion, entries, currentDirectory, buffers, series, budget);
  std::vector<Watched> all;
  for (uint32_t claim : files) {
    const ClaimKind kind = expansion.kinds[claim];
    // The first end above the claim belongs to its entry. With the ends 2, 2, 5, claim 1 is of
    // entry 0 and claim 2 of entry 2; entry 1 has no claims and is stepped over. lower_bound would
    // give claim 2 to entry 0.
    const auto entryEnd = std::upper_bound(expansion.entryEnds.begin(), expansion.entryEnds.end(), claim);
    const WatchEntry& entry = entries[static_cast<size_t>(entryEnd - expansion.entryEnds.begin())];
    all.push_back({std::string(expansion.paths[claim]), "", entry.source});
    // For the other kinds the reason stays empty whatever the series say, so the rows do not
    // depend on what reading the fixture's empty files reports.
    const bool unread = kind == ClaimKind::kUnmatched || kind == ClaimKind::kFallback || kind == ClaimKind::kRefused;
    for (size_t i = 0; i < series.size() && unread; ++i) {
      // A series names its file by position in the returned list, not by claim; the row just added
      // is the last position.
      if (series.file(i) == all.size() - 1) all.back().reason = series.reason(i);
    }
  }
  return all;
}

// GoogleTest finds this by the argument's type and uses it to print rows that differ.
void PrintTo(const Watched& file, std::ostream* out) {
  *out << file.path << " (" << file.reason << ") kind \"" << file.kind->keyword << '"';
}

class ExpandPatterns : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir((scratch_ / "a").c_str(), 0755), 0);
    for (const char* name : {"b", "c", "c/*", "o", "o/d", "o/d.e"}) {
      ASSERT_EQ(mkdir((scratch_ / name).c_str(), 0755), 0);
    }
    for (const char* name : {"a/x.pem", "a/y.pem", "a/.hidden.pem", "a/z.crt", "b/x.pem", "b/[x].pem", "o/d/x.pem",
                             "o/d.e/x.pem"}) {
      writeFile(scratch_ / name, "");
    }
    // The target does not exist, so lstat finds this name where stat would not.
    ASSERT_EQ(symlink("absent", (scratch_ / "b/dangling.pem").c_str()), 0);
    ASSERT_EQ(symlink("a/x.pem", (scratch_ / "link").c_str()), 0);
    char buffer[4096];
    ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
    saved_ = buffer;
    ASSERT_EQ(chdir(scratch_.path().c_str()), 0);
  }
  // The working directory belongs to the whole process, so without this the next test would start
  // inside this scratch directory.
  void TearDown() override { EXPECT_EQ(chdir(saved_.c_str()), 0); }

  std::vector<Watched> expand(const std::vector<WatchEntry>& entries) {
    const Expansion expansion = expandPatterns(entries, scratch_.path());
    EXPECT_EQ(expansion.error, "");
    // The expansion must outlive this call, as it owns the open folders that its matches are read
    // through.
    return watched(expansion, entries, scratch_.path());
  }

  ScratchDirectory scratch_;
  std::string saved_;
};

TEST_F(ExpandPatterns, Rows) {
  const std::string s = scratch_.path();
  const std::string noMatch = "no file matches the pattern";
  // Rows with several entries test which claim wins. In the second, the patterns make five claims,
  // a/y, then a/x, a/y and b/x, then a/x again, and three files remain. The row with .* three
  // times reaches eight matches from o/d: the folder itself once, .. three times, ../.. three
  // times and ../../.. once, so four paths.
  const struct {
    std::string name;
    std::vector<WatchEntry> entries;
    std::vector<Watched> files;
  } cases[] = {
      {"sorted, no leading dot", {{&sources::kFile, false, s + "/a/*.pem"}}, {{s + "/a/x.pem", ""}, {s + "/a/y.pem", ""}}},
      {"a file matched twice keeps its first place",
       {{&sources::kFile, false, s + "/a/y.pem"}, {&sources::kFile, false, s + "/*/?.pem"},
        {&sources::kFile, false, s + "//a/./x.pem"}},
       {{s + "/a/y.pem", ""}, {s + "/a/x.pem", ""}, {s + "/b/x.pem", ""}}},
      {"relative patterns from the current directory",
       {{&sources::kFile, false, "a/z.*"}, {&sources::kFile, false, "./b/../a/z.crt"}},
       {{s + "/a/z.crt", ""}, {s + "/b/../a/z.crt", ""}}},
      {"a bracket matches, a backslash escapes",
       {{&sources::kFile, false, s + "/b/[[]x].pem"}, {&sources::kFile, false, s + "/b/\\[x\\].pem"}},
       {{s + "/b/[x].pem", ""}}},
      {"a dangling link is matched", {{&sources::kFile, true, s + "/b/dangling.pem"}}, {{s + "/b/dangling.pem", ""}}},
      {"unmatched and optional: left out",
       {{&sources::kFile, true, s + "/a/*.der"}, {&sources::kFile, true, s + "/a/absent.pem"}},
       {}},
      {"unmatched without magic: read as written",
       {{&sources::kFile, false, s + "/a//absent.pem"}, {&sources::kFile, false, "absent/x.pem"}},
       {{s + "/a/absent.pem", ""}, {s + "/absent/x.pem", ""}}},
      {"unmatched with magic: not read, and why",
       {{&sources::kFile, false, s + "/a/*.der"}, {&sources::kFile, false, s + "/absent/*/x.pem"},
        {&sources::kFile, false, "gone/*.pem"}},
       {{s + "/a/*.der", noMatch},
        {s + "/absent/*/x.pem",
         noMatch + ", and its directory \"" + s + "/absent\" cannot be opened: No such file or directory"},
        {s + "/gone/*.pem", noMatch + ", and its directory \"" + s + "/gone\" cannot be opened: No such file or directory"}}},
      {"a file matched twice is read as its first match says",
       {{&sources::kBundle, false, s + "/a/x.pem"}, {&sources::kFile, false, s + "/a/*.pem"},
        {&sources::kKubeconfig, false, s + "/a/y.pem"}, {&sources::kKubeconfig, false, s + "/a/absent.conf"},
        {&sources::kBundle, false, s + "/a/*.der"}},
       {{s + "/a/x.pem", "", &sources::kBundle},
        {s + "/a/y.pem", "", &sources::kFile},
        {s + "/a/absent.conf", "", &sources::kKubeconfig},
        {s + "/a/*.der", noMatch, &sources::kBundle}}},
      {"a literal name in listed directories: where it is there, in the order of the whole paths",
       {{&sources::kFile, false, s + "/*/x.pem"}, {&sources::kFile, false, s + "/o/*/x.pem"},
        {&sources::kFile, false, s + "/?/dangling.pem"}},
       {{s + "/a/x.pem", ""}, {s + "/b/x.pem", ""}, {s + "/o/d.e/x.pem", ""}, {s + "/o/d/x.pem", ""},
        {s + "/b/dangling.pem", ""}}},
      {"a literal name in listed directories, nowhere there",
       {{&sources::kFile, false, s + "/*/absent.pem"}, {&sources::kFile, true, s + "/*/z.pem"},
        {&sources::kFile, false, s + "/c/*/x.pem"}},
       {{s + "/*/absent.pem", noMatch}, {s + "/c/*/x.pem", noMatch}}},
      {"a literal name named before as written is not there for the pattern",
       {{&sources::kFile, false, s + "/a/absent.pem"}, {&sources::kFile, false, s + "/[ab]/absent.pem"},
        {&sources::kKubeconfig, false, s + "/b/x.pem"}, {&sources::kBundle, false, s + "/[ab]/x.pem"}},
       {{s + "/a/absent.pem", ""},
        {s + "/[ab]/absent.pem", noMatch},
        {s + "/b/x.pem", "", &sources::kKubeconfig},
        {s + "/a/x.pem", "", &sources::kBundle}}},
      {"a path one pattern names twice, as '..' and as '..' then '.', once",
       {{&sources::kFile, false, s + "/o/d/.*/.*/.*"}},
       {{s + "/o/d/", ""}, {s + "/o/d/..", ""}, {s + "/o/d/../..", ""}, {s + "/o/d/../../..", ""}}},
      {"the first folder again through '.' at a later level",
       {{&sources::kFile, false, s + "/a/.*/*.pem"}},
       {{s + "/a/x.pem", ""}, {s + "/a/y.pem", ""}}},
      {"an unmatched pattern once, at its first place",
       {{&sources::kFile, false, s + "/a/*.der"}, {&sources::kFile, false, s + "/a/x.pem"},
        {&sources::kFile, false, s + "/a/./*.der"}},
       {{s + "/a/*.der", noMatch}, {s + "/a/x.pem", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(expand(c.entries), c.files);
  }
}

// Matches come in the byte order of their whole paths, as glob(3) sorts
// them, whether the directories alone are listed or the files too: names
// that share long beginnings, and bytes below and above '/'.
TEST_F(ExpandPatterns, ByteOrderOfWholePaths) {
  std::mt19937 random(7);
  // '-' and '.' sort below '/' and the rest above it, so where a name ends inside a longer one
  // decides the order.
  const std::string alphabet = "-.0Aa_~";
  std::set<std::string> names;
  while (names.size() < 300) {
    // Names alternate, as the parity changes only when one is inserted. The shared beginning is 16
    // bytes, two whole sort keys, so those names tie twice before sortFrom reaches the bytes that
    // differ.
    std::string name = names.size() % 2 == 0 ? "shared-beginning" : "";
    const size_t length = 1 + random() % 12;
    for (size_t i = 0; i < length; ++i) name.push_back(alphabet[random() % alphabet.size()]);
    // A star does not match a leading dot, so such a folder would be expected but never found.
    if (name != "." && name != ".." && !name.starts_with('.')) names.insert(name);
  }
  ASSERT_EQ(mkdir((scratch_ / "r").c_str(), 0755), 0);
  std::vector<Watched> expected;
  for (const std::string& name : names) {
    ASSERT_EQ(mkdir((scratch_ / ("r/" + name)).c_str(), 0755), 0);
    writeFile(scratch_ / ("r/" + name + "/x.pem"), "");
    expected.push_back({scratch_ / ("r/" + name + "/x.pem"), ""});
  }
  // The set's order is that of the names alone, which is not enough: a comes before a-, but
  // a-/x.pem before a/x.pem.
  std::sort(expected.begin(), expected.end(), [](const Watched& a, const Watched& b) { return a.path < b.path; });
  EXPECT_EQ(expand({{&sources::kFile, false, scratch_ / "r/*/x.pem"}}), expected);
  EXPECT_EQ(expand({{&sources::kFile, false, scratch_ / "r/*/x.pe[m]"}}), expected);
}


// O_EXCL makes a name created twice fail. The ASSERT leaves only this function, so the calling
// test goes on after reporting it.
void touch(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  close(fd);
}

// Names and patterns made to hurt: each gives its right series, or reads 0
// with the bound it reached, at once and within bounded memory.
TEST_F(ExpandPatterns, HostileNamesAndPatterns) {
  const std::string s = scratch_.path();
  ASSERT_EQ(mkdir((s + "/many").c_str(), 0755), 0);
  // As many names as a run may watch paths. The bounds count matches, not names read, so a pattern
  // that matches none of them is unmatched, not refused.
  for (size_t i = 0; i < 100000; ++i) touch(s + "/many/" + std::to_string(i) + ".crt");
  ASSERT_EQ(mkdir((s + "/odd").c_str(), 0755), 0);
  // 251 bytes and the four of .pem make 255, the longest name that common Linux file systems take.
  const std::string longest(251, 'n');
  const std::string odd[] = {longest + ".pem", "line\nbreak.pem", "bad-\xff\xfe.pem", "-\\*.pem", ".dot.pem"};
  for (const std::string& name : odd) touch(s + "/odd/" + name);
  // A loop of links: every level of a pattern of wildcards finds three
  // folders more in each folder.
  ASSERT_EQ(mkdir((s + "/loop").c_str(), 0755), 0);
  // Each link leads back to the folder itself, so n wildcards reach 3^n folders: 59,049 after ten
  // and 177,147 after eleven, where the walk passes 100,000 and stops.
  for (const char* name : {"a", "b", "c"}) ASSERT_EQ(symlink(".", (s + "/loop/" + name).c_str()), 0);
  std::string loop = s + "/loop";
  // Exactly the number of wildcards allowed, so the pattern passes the depth check and the width
  // bound is what refuses it.
  for (size_t i = 0; i < kMaxWildcardLevels; ++i) loop += "/*";

  std::string brackets = "/";
  // 8,001 bytes. The length is checked before the elements are counted, so this is refused as too
  // long though it also has too many wildcards.
  for (int i = 0; i < 2000; ++i) brackets += "[a]/";
  std::string stars;
  // 3,000 bytes, within the length bound, but 1,000 wildcard elements. A refused pattern is
  // claimed by its normalised path, where the doubled slashes become one and the last is dropped.
  for (int i = 0; i < 1000; ++i) stars += "/*/";
  std::string normalisedStars;
  appendNormalisedPath(normalisedStars, stars, "/");
  // The numbers are spelled out here, so a change to a bound in expand.h needs these texts changed
  // too.
  const std::string tooLong = "the pattern is longer than 4096 bytes, so the pattern is not expanded";
  const std::string tooDeep = "the pattern has more than 16 elements with wildcards, so the pattern is not expanded";
  const std::string tooWide =
      "the pattern reaches more than 100000 folders or 16 MiB of them at one level, so the pattern is not expanded";
  const struct {
    std::string name;
    std::string pattern;
    std::vector<Watched> files;
  } cases[] = {
      {"100,000 names, none matching", s + "/many/*.pem", {{s + "/many/*.pem", "no file matches the pattern"}}},
      {"a name of 255 bytes, a line feed, bytes that are no UTF-8, a backslash, a leading dot",
       s + "/odd/*.pem",
       {{s + "/odd/-\\*.pem", ""}, {s + "/odd/bad-\xff\xfe.pem", ""}, {s + "/odd/line\nbreak.pem", ""},
        {s + "/odd/" + longest + ".pem", ""}}},
      {"the same by a pattern that is no literal suffix", s + "/odd/[!.]*[m]",
       {{s + "/odd/-\\*.pem", ""}, {s + "/odd/bad-\xff\xfe.pem", ""}, {s + "/odd/line\nbreak.pem", ""},
        {s + "/odd/" + longest + ".pem", ""}}},
      {"an escaped star is a star", s + "/odd/-\\\\\\*.pem", {{s + "/odd/-\\*.pem", ""}}},
      {"[a]/ 2,000 times", brackets, {{brackets.substr(0, brackets.size() - 1), tooLong}}},
      {"/*/ 1,000 times", stars, {{normalisedStars, tooDeep}}},
      {"a loop of links", loop, {{loop, tooWide}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(expand({{&sources::kFile, false, c.pattern}}), c.files);
  }
}

// A folder that the pattern listed and that a link replaces before its
// files are read: they are read from the folder listed, not through the link.
TEST_F(ExpandPatterns, AFolderReplacedByALinkAfterItIsListed) {
  const std::string s = scratch_.path();
  ASSERT_EQ(mkdir((s + "/listed").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((s + "/elsewhere").c_str(), 0755), 0);
  writeFile(s + "/listed/x.pem", "");
  // Past the read cap: its reason says so, which the file listed's does not.
  writeFile(s + "/elsewhere/x.pem", "");
  ASSERT_EQ(truncate((s + "/elsewhere/x.pem").c_str(), off_t{17} << 20), 0);
  for (const std::string& pattern : {s + "/listed/*.pem", s + "/listed/[x].pem"}) {
    SCOPED_TRACE(pattern);
    const std::vector<WatchEntry> entries = {{&sources::kFile, false, pattern}};
    // The folder is opened and listed here, and the expansion keeps its descriptor; the swap has
    // to come after this to test anything.
    const Expansion expansion = expandPatterns(entries, s);
    // A rename leaves the open descriptor on the same folder, now called moved, while the old path
    // leads through the link to the large file.
    ASSERT_EQ(rename((s + "/listed").c_str(), (s + "/moved").c_str()), 0);
    ASSERT_EQ(symlink("elsewhere", (s + "/listed").c_str()), 0);
    inspection::InspectionBuffers buffers;
    SeriesList series;
    RunBudget budget;
    const std::vector<uint32_t> files = inspectClaims(expansion, entries, s, buffers, series, budget);
    ASSERT_EQ(files.size(), 1u);
    // The path reported stays the one matched, although the file is opened relative to the held
    // folder.
    EXPECT_EQ(expansion.paths[files[0]], s + "/listed/x.pem");
    ASSERT_EQ(series.size(), 1u);
    // Without a reason the search below would find nothing and pass without having tested which
    // file was read.
    EXPECT_NE(series.reason(0), "");
    EXPECT_EQ(series.reason(0).find("read cap"), std::string_view::npos) << series.reason(0);
    // Restores the folder for the second pattern. The link has to go first, as rename cannot put a
    // directory in place of something that is not one.
    ASSERT_EQ(unlink((s + "/listed").c_str()), 0);
    ASSERT_EQ(rename((s + "/moved").c_str(), (s + "/listed").c_str()), 0);
  }
}

}  // namespace

}  // namespace watch
