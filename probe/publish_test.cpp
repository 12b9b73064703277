/*
 * Runs publishTextfile in a scratch directory and checks the textfile, the temporary beside it and
 * the step and error in the PublishResult. Where a test needs an obstacle, it plants a link, FIFO
 * or directory before publishing. Final names are inspected without following links, so a replaced
 * link can be told from a written target. Process-wide settings are put back after the call or
 * changed in a forked child.
 */
#include "probe/publish.h"

#include <fcntl.h>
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

namespace probe {

namespace {

class PublishTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  static mode_t permissions(const std::string& file) {
    struct stat status;
    // A failed lstat gives 0, which matches no expected mode, so an absent file fails the
    // comparison.
    if (lstat(file.c_str(), &status) != 0) return 0;
    return status.st_mode & 07777;
  }

  ScratchDirectory scratch_;
  // Initialised from scratch_, so it must stay declared after it.
  const std::string dir_ = scratch_.path();
};

TEST_F(PublishTest, CreatesTheTextfileWithMode0644UnderTheUmask) {
  // The expected mode is 0644 with the umask's bits cleared: 077 leaves 0600. Under 0222 the file
  // ends as 0444 and is still written, since the mode limits later opens, not the descriptor that
  // created it.
  const struct {
    mode_t umask;
    mode_t expected;
  } cases[] = {{022, 0644}, {0, 0644}, {077, 0600}, {0222, 0444}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.umask);
    const std::string output = path("umask" + std::to_string(c.umask) + ".prom");
    const mode_t previous = umask(c.umask);
    const PublishResult published = publishTextfile("a 1\n", output);
    // Restored before the assertions: a failing ASSERT returns at once and would leave the umask
    // set for later tests.
    umask(previous);
    ASSERT_TRUE(published);
    EXPECT_EQ(published.error, 0);
    EXPECT_EQ(readFile(output), "a 1\n");
    EXPECT_EQ(permissions(output), c.expected);
    EXPECT_FALSE(std::filesystem::exists(output + ".tmp"));
  }
}

TEST_F(PublishTest, ReplacesASymbolicLinkToADirectory) {
  ASSERT_EQ(mkdir(path("target").c_str(), 0755), 0);
  ASSERT_EQ(symlink("target", path("out.prom").c_str()), 0);
  ASSERT_TRUE(publishTextfile("a 1\n", path("out.prom")));
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path("out.prom"))));
  EXPECT_EQ(readFile(path("out.prom")), "a 1\n");
  EXPECT_TRUE(std::filesystem::is_empty(path("target")));
}

TEST_F(PublishTest, RefusesASymbolicLinkAtTheTemporaryPath) {
  writeFile(path("victim"), "precious\n");
  ASSERT_EQ(symlink("victim", path("out.prom.tmp").c_str()), 0);
  EXPECT_EQ(publishTextfile("a 1\n", path("out.prom")).failed, PublishStep::kTemporaryNotRegular);
  EXPECT_EQ(readFile(path("victim")), "precious\n");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path("out.prom"))));
}

// Each failure names its step and its error; none waits, none leaves a
// textfile, and nothing is written into what sits at the temporary's path.
TEST_F(PublishTest, FailuresNameTheirStepAndError) {
  // Plants something at "NAME.prom" or "NAME.prom.tmp" in the scratch
  // directory; returns a descriptor to close afterwards, or -1.
  using Plant = int (*)(const std::string& output);
  struct Case {
    const char* name;
    Plant plant;
    PublishStep step;
    int error;
  };
  const Case cases[] = {
      {"fifo without reader",
       [](const std::string& output) { return mkfifo((output + ".tmp").c_str(), 0600) == 0 ? -1 : -2; },
       PublishStep::kTemporaryNotRegular, ENXIO},
      {"fifo with reader",
       [](const std::string& output) {
         // With a reader present a write-only open of the FIFO succeeds, so no call fails and the
         // expected error is 0, where the case above expects ENXIO.
         if (mkfifo((output + ".tmp").c_str(), 0600) != 0) return -2;
         // O_NONBLOCK lets the read end open without waiting for a writer.
         return open((output + ".tmp").c_str(), O_RDONLY | O_NONBLOCK);
       },
       PublishStep::kTemporaryNotRegular, 0},
      {"directory at temporary",
       [](const std::string& output) { return mkdir((output + ".tmp").c_str(), 0755) == 0 ? -1 : -2; },
       PublishStep::kTemporaryNotRegular, EISDIR},
      {"directory at textfile",
       [](const std::string& output) { return mkdir(output.c_str(), 0755) == 0 ? -1 : -2; },
       PublishStep::kOutputIsDirectory, 0},
      {"missing directory", [](const std::string&) { return -1; }, PublishStep::kOpenTemporary, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A tab in the name shows the path quoted as a label value.
    const std::string output =
        c.step == PublishStep::kOpenTemporary ? path("absent/out.prom") : path(std::string(c.name) + "\t.prom");
    const int keep = c.plant(output);
    // -2 means the obstacle could not be planted; -1 only means there is no descriptor to close.
    ASSERT_NE(keep, -2);
    alarm(10);  // a hang kills the test instead of the whole run
    const PublishResult result = publishTextfile("a 1\n", output);
    alarm(0);
    EXPECT_FALSE(result);
    EXPECT_EQ(result.failed, c.step);
    EXPECT_EQ(result.error, c.error);
    if (keep >= 0) {
      char byte = 0;
      // 0 is end of file: no bytes arrived and no writer is left. A writer still open would make
      // this non-blocking read return -1.
      EXPECT_EQ(read(keep, &byte, 1), 0) << "bytes reached the reader";
      close(keep);
    }
    // In that case the planted directory itself sits at the output.
    if (c.step != PublishStep::kOutputIsDirectory) {
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(output)));
    }
  }
}

// A file size limit makes the first write short and the second one fail with EFBIG.
TEST_F(PublishTest, FailedWriteLeavesThePartialTemporaryAndNoTextfile) {
  const std::string text(100, 'x');
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default SIGXFSZ would kill the child before write could return EFBIG.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {10, 10};
    setrlimit(RLIMIT_FSIZE, &limit);
    const PublishResult result = publishTextfile(text, path("out.prom"));
    // Exit status 1 stands for the expected step and error, 0 for any other result. _exit keeps
    // the child from running the test's destructors on the shared directory.
    _exit(result.failed == PublishStep::kWrite && result.error == EFBIG ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(readFile(path("out.prom.tmp")), text.substr(0, 10));
  EXPECT_FALSE(std::filesystem::exists(path("out.prom")));
}

}  // namespace

}  // namespace probe
