/*
 * Runs the probe as a child process and checks how its textfile reaches the output path, or what
 * is left on disk when it can't. Each test arranges a scratch directory of its own, calls
 * publish() there, then inspects names, inodes, permission bits and contents. The one certificate
 * named is never created, so the published body is fixed and just the timestamp varies.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/probe_process.h"

namespace {

// Uses lstat so that a symbolic link is reported as itself. If the call fails the struct stays
// zeroed, and both S_ISREG and S_ISDIR are then false.
struct stat statusOf(const std::string& path) {
  struct stat status {};
  lstat(path.c_str(), &status);
  return status;
}

// Runs the probe in the scratch directory on one missing certificate file.
class PublicationTest : public testing::Test {
 protected:
  ProcessResult publish(const std::string& output) {
    return runProcess(PROBE_PATH, {"certificate_metrics", "-output", output, "missing.pem"}, scratch_.path());
  }

  // Every byte but the timestamp's digits.
  static void expectPublishedText(const std::string& text) {
    EXPECT_EQ(text.rfind("vostrel_certificate_probe_timestamp_seconds ", 0), 0u);
    // Without a line feed, npos + 1 wraps to 0 and the whole text is compared, which fails as it
    // should.
    EXPECT_EQ(text.substr(text.find('\n') + 1),
              "vostrel_certificate_readable{file=\"missing.pem\"} 0\n"
              "vostrel_certificate_not_after_seconds{file=\"missing.pem\"} 0\n");
  }

  ScratchDirectory scratch_;
};

TEST_F(PublicationTest, MissingOutputDirectoryCreatesNothing) {
  const ProcessResult run = publish("absent/out.prom");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.standardError, "");
  EXPECT_EQ(scratch_.names(), std::vector<std::string>{});
}

TEST_F(PublicationTest, DirectoryAtOutputPathIsLeftAloneAndTemporaryKept) {
  ASSERT_EQ(mkdir((scratch_ / "out.prom").c_str(), 0755), 0);
  writeFile(scratch_ / "out.prom/inside", "kept\n");

  const ProcessResult run = publish("out.prom");

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.standardError, "");
  EXPECT_TRUE(S_ISDIR(statusOf(scratch_ / "out.prom").st_mode));
  EXPECT_EQ(readFile(scratch_ / "out.prom/inside"), "kept\n");
  // The temporary remains with its full text, so the run failed after writing, at the step that
  // puts it in place.
  EXPECT_EQ(scratch_.names(), (std::vector<std::string>{"out.prom", "out.prom.tmp"}));
  expectPublishedText(readFile(scratch_ / "out.prom.tmp"));
}

TEST_F(PublicationTest, SymbolicLinkAtOutputPathIsReplacedNotFollowed) {
  writeFile(scratch_ / "target.prom", "old\n");
  ASSERT_EQ(symlink("target.prom", (scratch_ / "out.prom").c_str()), 0);

  ASSERT_EQ(publish("out.prom").status, 0);

  EXPECT_TRUE(S_ISREG(statusOf(scratch_ / "out.prom").st_mode));
  expectPublishedText(readFile(scratch_ / "out.prom"));
  EXPECT_EQ(readFile(scratch_ / "target.prom"), "old\n");
  EXPECT_EQ(scratch_.names(), (std::vector<std::string>{"out.prom", "target.prom"}));
}

TEST_F(PublicationTest, LeftoverTemporaryIsTruncatedAndReusedWithItsBits) {
  // 1000 bytes is longer than the new textfile, so without truncation a tail of x would survive
  // and break the text comparison.
  writeFile(scratch_ / "out.prom.tmp", std::string(1000, 'x'));
  ASSERT_EQ(chmod((scratch_ / "out.prom.tmp").c_str(), 0600), 0);
  const ino_t leftover = statusOf(scratch_ / "out.prom.tmp").st_ino;

  ASSERT_EQ(publish("out.prom").status, 0);

  const struct stat published = statusOf(scratch_ / "out.prom");
  // A rename keeps the inode, so equal numbers show that the leftover file itself was reused,
  // along with its 0600.
  EXPECT_EQ(published.st_ino, leftover);
  EXPECT_EQ(published.st_mode & 07777, 0600u);
  expectPublishedText(readFile(scratch_ / "out.prom"));
  EXPECT_EQ(scratch_.names(), std::vector<std::string>{"out.prom"});
}

TEST_F(PublicationTest, ExistingTextfileIsReplacedByANewFile) {
  writeFile(scratch_ / "out.prom", "old\n");
  ASSERT_EQ(chmod((scratch_ / "out.prom").c_str(), 0600), 0);
  const ino_t old = statusOf(scratch_ / "out.prom").st_ino;

  ASSERT_EQ(publish("out.prom").status, 0);

  const struct stat published = statusOf(scratch_ / "out.prom");
  // The old file still occupies its inode while the temporary is created, so the numbers cannot
  // coincide by reuse.
  EXPECT_NE(published.st_ino, old);
  // A new file gets 0644 under the child's umask 022; the old file's 0600 is not carried over.
  EXPECT_EQ(published.st_mode & 07777, 0644u);
  expectPublishedText(readFile(scratch_ / "out.prom"));
  EXPECT_EQ(scratch_.names(), std::vector<std::string>{"out.prom"});
}

}  // namespace
