/*
 * Checks the states' text format and the file that holds it. The first tests work on strings
 * alone: what the append functions write must parse back to the same sets, and malformed text must
 * be refused. The StatesFile tests save and load through a descriptor of a scratch directory and
 * look at what is left on disk, including leftovers and links at the names the code uses.
 */
#include "watch/state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/scratch_directory.h"
#include "watch/descriptor.h"

namespace watch {

namespace {

TEST(States, FormatAndParseAreInverse) {
  std::string text;
  // The last label is a backslash and the letter n, two characters, which must not come back as a
  // line feed.
  for (const char* label : {"a:b", "back\\slash", "line\nfeed", "\\n"}) appendStateLine(text, label);
  EXPECT_EQ(text, "a:b\nback\\\\slash\nline\\nfeed\n\\\\n\n");
  appendNotedStateLine(text, "a:b");
  // A noted label that looks like the mark itself: it is written as the mark, a doubled backslash
  // and "i".
  appendNotedStateLine(text, "\\i");
  LabelSet states;
  LabelSet noted;
  std::vector<uint64_t> warned;
  ASSERT_TRUE(parseStates(text, states, noted, warned));
  EXPECT_TRUE(warned.empty());
  // In sorted order, not the order written: a backslash sorts before the small letters.
  EXPECT_EQ(states.labels(), (std::vector<std::string>{"\\n", "a:b", "back\\slash", "line\nfeed"}));
  EXPECT_EQ(noted.labels(), (std::vector<std::string>{"\\i", "a:b"}));
  for (const char* label : {"a:b", "back\\slash", "line\nfeed", "\\n"}) EXPECT_TRUE(states.contains(label)) << label;
  // A prefix of a label, the escaped spelling of one and a lone line feed must not match.
  for (const char* label : {"x", "a", "line\\nfeed", "\n"}) EXPECT_FALSE(states.contains(label)) << label;
}

TEST(States, MalformedTextIsRefused) {
  // In turn: a backslash with nothing after it, an unknown escape, no final line feed, an unknown
  // escape at a line's start, the mark inside a label, the mark twice, and the mark with its line
  // unfinished.
  for (const char* text : {"a\\", "a\\t\n", "no line feed", "a\n\\x\n", "a\\i\n", "\\i\\i\n", "\\i"}) {
    LabelSet states;
    LabelSet noted;
    std::vector<uint64_t> warned;
    EXPECT_FALSE(parseStates(text, states, noted, warned)) << text;
  }
}

// Warnings are kept after the labels, an empty line between (which the
// version before read as a label that never matches), a hash a line; a
// warning is fresh when the last run did not keep it, so a changed one is.
TEST(States, WarningsKeptAfterTheLabels) {
  Warnings first({});
  EXPECT_TRUE(first.fresh("the label of a is longer"));
  EXPECT_TRUE(first.fresh("the run reached its bound: 3 more"));
  EXPECT_TRUE(first.fresh("the label of a is longer"));  // twice in a run: kept once
  std::string text;
  appendStateLine(text, "a:b");
  appendNotedStateLine(text, "n");
  first.appendStates(text);
  // Four bytes for "a:b" and its line feed, four for the noted "n" with its mark, one for the
  // empty line, then two hashes of 16 digits and a line feed each: 43.
  ASSERT_EQ(text.size(), 4 + 4 + 1 + 2 * 17);
  EXPECT_EQ(text.substr(0, 9), "a:b\n\\in\n\n");

  LabelSet states;
  LabelSet noted;
  std::vector<uint64_t> warned;
  ASSERT_TRUE(parseStates(text, states, noted, warned));
  EXPECT_EQ(states.labels(), std::vector<std::string>{"a:b"});
  EXPECT_EQ(noted.labels(), std::vector<std::string>{"n"});
  ASSERT_EQ(warned.size(), 2u);
  Warnings second(warned);
  EXPECT_FALSE(second.fresh("the label of a is longer"));
  // The count in the line went from 3 to 4, so its hash is another one and it is logged again.
  EXPECT_TRUE(second.fresh("the run reached its bound: 4 more"));
  std::string none;
  Warnings({}).appendStates(none);
  // Without warnings not even the empty line is written.
  EXPECT_EQ(none, "");

  // Only warnings, and the version before's text, which has none.
  ASSERT_TRUE(parseStates(text.substr(8), states, noted, warned));
  EXPECT_TRUE(states.labels().empty());
  EXPECT_EQ(warned.size(), 2u);
  ASSERT_TRUE(parseStates("a:b\n", states, noted, warned));
  // The two hashes of the parse before are replaced, not added to.
  EXPECT_TRUE(warned.empty());
  // A hash of the wrong length, one in capitals, one without its line feed, and an empty line
  // where a hash should be.
  for (const char* bad : {"a\n\nxyz\n", "a\n\n0123456789ABCDEF\n", "\n0123456789abcdef", "\n\n"}) {
    EXPECT_FALSE(parseStates(bad, states, noted, warned)) << bad;
  }
}

class StatesFile : public testing::Test {
 protected:
  void SetUp() override {
    directory_ = Descriptor(open(scratch_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(directory_.valid());
  }
  // Declared before the descriptor, so it is destroyed after it.
  ScratchDirectory scratch_;
  Descriptor directory_;
};

TEST_F(StatesFile, SavedThroughATemporaryAndLoadedBack) {
  LoadedStates first = loadStates(directory_.get(), "run");
  // No states file yet counts as a first run, not as an error.
  EXPECT_EQ(first.error, "");
  EXPECT_TRUE(first.states.labels().empty());

  writeFile(scratch_ / "states.tmp", "left over\n");
  EXPECT_EQ(saveStates(directory_.get(), "run", "a\nb\n"), "");
  // The leftover did not block the save, and the new temporary became "states" by the rename.
  EXPECT_EQ(scratch_.names(), std::vector<std::string>{"states"});
  EXPECT_EQ(readFile(scratch_ / "states"), "a\nb\n");
  struct stat status;
  ASSERT_EQ(stat((scratch_ / "states").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);

  const LoadedStates loaded = loadStates(directory_.get(), "run");
  EXPECT_EQ(loaded.error, "");
  EXPECT_EQ(loaded.states.labels(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(StatesFile, UnusableStatesAreOneLineAndReadAsNone) {
  const struct {
    std::string name;
    std::string error;
  } cases[] = {
      {"link", "cannot read the states in \"run\": Too many levels of symbolic links"},
      {"directory", "cannot read the states in \"run\": \"states\" is not a regular file"},
      {"bad", "cannot read the states in \"run\": \"states\" holds a line that is not a label"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // unlink does not remove a directory and rmdir removes nothing else, so the two together clear
    // what the case before left; the call that does not fit fails, which is ignored.
    unlink((scratch_ / "states").c_str());
    rmdir((scratch_ / "states").c_str());
    if (c.name == "link") {
      // The target does not exist: were the link followed, the open would fail with ENOENT and
      // pass for a first run without an error.
      ASSERT_EQ(symlink("elsewhere", (scratch_ / "states").c_str()), 0);
    } else if (c.name == "directory") {
      ASSERT_EQ(mkdir((scratch_ / "states").c_str(), 0700), 0);
    } else {
      writeFile(scratch_ / "states", "a\\q\n");
    }
    const LoadedStates loaded = loadStates(directory_.get(), "run");
    EXPECT_EQ(loaded.error, c.error);
    EXPECT_TRUE(loaded.states.labels().empty());
  }
}

TEST_F(StatesFile, ALinkAtTheTemporaryIsRemovedNotFollowed) {
  writeFile(scratch_ / "target", "kept\n");
  ASSERT_EQ(symlink("target", (scratch_ / "states.tmp").c_str()), 0);
  // Unlinking takes away the link itself; writing through it would have replaced the text of
  // "target".
  EXPECT_EQ(saveStates(directory_.get(), "run", "a\n"), "");
  EXPECT_EQ(readFile(scratch_ / "target"), "kept\n");
  EXPECT_EQ(readFile(scratch_ / "states"), "a\n");
}

}  // namespace

}  // namespace watch
