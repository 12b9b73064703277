/*
 * Publishes textfiles in scratch directories and checks both the text a reader would find and the
 * names left in the directory. Each test runs once per kind of temporary, since the two take
 * different ways to a name but must end in the same state. Steps are called singly where their
 * interleaving or an early end matters, and through publish where only the outcome does. Comparing
 * the full directory listing is what reveals a forgotten temporary.
 */
#include "watch/publication.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/scratch_directory.h"

namespace watch {

namespace {

std::string quoted(const std::string& text) {
  std::string out(1, '"');
  out.append(text).push_back('"');
  return out;
}

// Where the file system has no O_TMPFILE, the anonymous kind falls back to a named file, so the
// expectations hold there too.
constexpr TemporaryKind kKinds[] = {TemporaryKind::kAnonymous, TemporaryKind::kNamed};

// Stops at the first step that fails and returns its description, or "" on success. The
// publication is destroyed on return, so callers see the directory after its cleanup.
std::string publish(const std::string& output, std::string_view text, TemporaryKind kind) {
  TextfilePublication publication;
  probe::PublishResult result = publication.open(output, kind);
  if (result) result = publication.append(text);
  if (result) result = publication.finish();
  return result ? "" : describeTextfileFailure(result, output);
}

// Two publications of one textfile at once, their steps interleaved: each
// renames a whole file of its own, and the last one renamed is the textfile.
TEST(TextfilePublication, InterleavedPublicationsEachWhole) {
  for (const TemporaryKind kind : kKinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    ScratchDirectory scratch;
    const std::string output = scratch / "c.prom";
    TextfilePublication first;
    TextfilePublication second;
    ASSERT_TRUE(first.open(output, kind));
    ASSERT_TRUE(second.open(output, kind));
    // Each text is written in two parts with the other's in between; a shared temporary would mix
    // them.
    ASSERT_TRUE(first.append("first "));
    ASSERT_TRUE(second.append("second "));
    ASSERT_TRUE(first.append("whole\n"));
    ASSERT_TRUE(second.append("whole\n"));
    // Opened second but finished first: the order of the renames decides what the textfile holds,
    // not the order of opening.
    ASSERT_TRUE(second.finish());
    EXPECT_EQ(readFile(output), "second whole\n");
    ASSERT_TRUE(first.finish());
    EXPECT_EQ(readFile(output), "first whole\n");
    EXPECT_EQ(scratch.names(), std::vector<std::string>{"c.prom"});
    struct stat status;
    ASSERT_EQ(stat(output.c_str(), &status), 0);
    // An anonymous file gets its hidden name by linkat; one link shows that the rename took that
    // name away instead of adding a second.
    EXPECT_EQ(status.st_nlink, 1u);
  }
}

// Whatever another user planted at TEXTFILE.tmp stays as it was: the
// temporary is never a file that was there.
TEST(TextfilePublication, PlantedTemporariesUntouched) {
  for (const TemporaryKind kind : kKinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    ScratchDirectory scratch;
    writeFile(scratch / "victim", "victim\n");
    // A hard link for one textfile and a symbolic link for the other, both leading to "victim", so
    // a write through either would change its text.
    ASSERT_EQ(link((scratch / "victim").c_str(), (scratch / "c.prom.tmp").c_str()), 0);
    ASSERT_EQ(symlink("victim", (scratch / "d.prom.tmp").c_str()), 0);
    EXPECT_EQ(publish(scratch / "c.prom", "c\n", kind), "");
    EXPECT_EQ(publish(scratch / "d.prom", "d\n", kind), "");
    EXPECT_EQ(readFile(scratch / "victim"), "victim\n");
    EXPECT_EQ(readFile(scratch / "c.prom"), "c\n");
    EXPECT_EQ(readFile(scratch / "d.prom"), "d\n");
    EXPECT_EQ(scratch.names(), (std::vector<std::string>{"c.prom", "c.prom.tmp", "d.prom", "d.prom.tmp", "victim"}));
  }
}

// Failures in words, and no temporary left behind.
TEST(TextfilePublication, Failures) {
  for (const TemporaryKind kind : kKinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    ScratchDirectory scratch;
    ASSERT_EQ(mkdir((scratch / "target").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((scratch / "d.prom").c_str(), 0700), 0);
    ASSERT_EQ(symlink("target", (scratch / "link").c_str()), 0);
    // The cases fail at different points. "target/" has no name after its slash and is refused
    // before anything is opened, while "d.prom" is found to be a directory only in finish, when a
    // written temporary already has to be removed. "link//c.prom" shows that extra slashes do not
    // hide the link.
    const struct {
      std::string output;
      std::string words;
    } cases[] = {
        {scratch / "d.prom", quoted(scratch / "d.prom") + " is a directory"},
        {scratch / "absent/c.prom", "the folder " + quoted(scratch / "absent") + ": No such file or directory"},
        {scratch / "link/c.prom", "the textfile's directory " + quoted(scratch / "link") + " is a symbolic link"},
        {scratch / "link//c.prom", "the textfile's directory " + quoted(scratch / "link") + " is a symbolic link"},
        {scratch / "target/", quoted(scratch / "target/") + " is a directory"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.output);
      EXPECT_EQ(publish(c.output, "text\n", kind), c.words);
    }
    // Checked once after all the cases, so a temporary left by any of them would show.
    EXPECT_EQ(scratch.names(), (std::vector<std::string>{"d.prom", "link", "target"}));
    EXPECT_TRUE(std::filesystem::is_empty(scratch / "d.prom"));
    // "link" leads here, so a file in it would mean that the link had been followed.
    EXPECT_TRUE(std::filesystem::is_empty(scratch / "target"));
  }
}

// A publication dropped before it finishes leaves the textfile and the
// directory as they were.
TEST(TextfilePublication, DroppedLeavesNothing) {
  for (const TemporaryKind kind : kKinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    ScratchDirectory scratch;
    writeFile(scratch / "c.prom", "old\n");
    {
      // The inner block ends the publication's life before the checks. The destructor then closes
      // a file that never had a name, or unlinks the named one.
      TextfilePublication publication;
      ASSERT_TRUE(publication.open(scratch / "c.prom", kind));
      ASSERT_TRUE(publication.append("new\n"));
    }
    EXPECT_EQ(readFile(scratch / "c.prom"), "old\n");
    EXPECT_EQ(scratch.names(), std::vector<std::string>{"c.prom"});
  }
}

}  // namespace

}  // namespace watch
