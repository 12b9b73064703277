/*
 * Checks the publishTextfile that returns only true or false, by looking at what each call leaves
 * in a scratch directory. Successful runs must leave the whole text under the final name and no
 * temporary. Failing runs must leave no textfile and must not touch a file that a link points to.
 * The write failure is provoked in a forked child, so its file size limit never reaches the test
 * process.
 */
#include "publish.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/scratch_directory.h"

namespace {

class PublishTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  static mode_t permissions(const std::string& file) {
    struct stat status;
    if (lstat(file.c_str(), &status) != 0) return 0;
    return status.st_mode & 07777;
  }

  ScratchDirectory scratch_;
  // Reads scratch_, which must therefore be declared first.
  const std::string dir_ = scratch_.path();
};

TEST_F(PublishTest, CreatesTheTextfileWithMode0644UnderTheUmask) {
  const struct {
    mode_t umask;
    // 0644 less the umask's bits, for example 0600 under 077.
    mode_t expected;
  } cases[] = {{022, 0644}, {0, 0644}, {077, 0600}, {0222, 0444}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.umask);
    const std::string output = path("umask" + std::to_string(c.umask) + ".prom");
    const mode_t previous = umask(c.umask);
    const bool published = publishTextfile("a 1\n", output);
    // Put back before ASSERT_TRUE, which would leave the function on failure.
    umask(previous);
    ASSERT_TRUE(published);
    EXPECT_EQ(readFile(output), "a 1\n");
    EXPECT_EQ(permissions(output), c.expected);
    EXPECT_FALSE(std::filesystem::exists(output + ".tmp"));
  }
}

TEST_F(PublishTest, ReplacesASymbolicLinkToADirectory) {
  ASSERT_EQ(mkdir(path("target").c_str(), 0755), 0);
  ASSERT_EQ(symlink("target", path("out.prom").c_str()), 0);
  ASSERT_TRUE(publishTextfile("a 1\n", path("out.prom")));
  // symlink_status does not follow links, so a link left in place would fail here.
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path("out.prom"))));
  EXPECT_EQ(readFile(path("out.prom")), "a 1\n");
  EXPECT_TRUE(std::filesystem::is_empty(path("target")));
}

TEST_F(PublishTest, RefusesASymbolicLinkAtTheTemporaryPath) {
  writeFile(path("victim"), "precious\n");
  ASSERT_EQ(symlink("victim", path("out.prom.tmp").c_str()), 0);
  EXPECT_FALSE(publishTextfile("a 1\n", path("out.prom")));
  EXPECT_EQ(readFile(path("victim")), "precious\n");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path("out.prom"))));
}

// A file size limit makes the first write short and the second one fail.
TEST_F(PublishTest, FailedWriteLeavesThePartialTemporaryAndNoTextfile) {
  const std::string text(100, 'x');
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {10, 10};
    setrlimit(RLIMIT_FSIZE, &limit);
    // In writeAll the first write returns 10 and leaves 90 bytes; the next fails with an error
    // other than EINTR, so the publication returns false and the child exits with 1.
    _exit(publishTextfile(text, path("out.prom")) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(readFile(path("out.prom.tmp")), text.substr(0, 10));
  EXPECT_FALSE(std::filesystem::exists(path("out.prom")));
}

}  // namespace
