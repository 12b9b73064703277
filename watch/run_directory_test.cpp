/*
 * Runs openRunDirectory on real directories, links and files in a scratch directory and compares
 * the result's error with the exact text expected, empty on success. The first test also checks
 * the modes and the lock on disk while the result is alive. Some of the refusal tests then look
 * for traces that a refused call could have left behind.
 */
#include "watch/run_directory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/scratch_directory.h"

namespace watch {

namespace {

TEST(OpenRunDirectory, MadeWhenMissingPrivateAndLocked) {
  ScratchDirectory scratch;
  const std::string path = scratch / "run";
  const RunDirectory run = openRunDirectory(path);
  ASSERT_EQ(run.error, "");
  struct stat status;
  ASSERT_EQ(fstat(run.directory.get(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  // The mask keeps the set-ID and sticky bits too, so none of them may be set; it drops the file
  // type, which is checked on its own.
  EXPECT_EQ(status.st_mode & 07777, 0700u);
  // The lock is its lock file's, private: another descriptor cannot take it;
  // the directory itself, which others may read, holds no lock to take.
  ASSERT_EQ(stat((path + "/lock").c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  // An flock lock belongs to an open file description, so this second open conflicts with it even
  // within one process, where a dup of the first descriptor would not.
  const int other = open((path + "/lock").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
  close(other);
  const int directory = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  EXPECT_EQ(flock(directory, LOCK_EX | LOCK_NB), 0);
  close(directory);
}

// Trailing slashes name the same directory, and the same link.
TEST(OpenRunDirectory, TrailingSlashes) {
  ScratchDirectory scratch;
  ASSERT_EQ(mkdir((scratch / "run").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((scratch / "target").c_str(), 0700), 0);
  ASSERT_EQ(symlink("target", (scratch / "link").c_str()), 0);
  // After a trailing slash or "/." the system resolves a final link to its target, so a check of
  // the path as given would see a plain directory. The link must be reported all the same.
  for (const char* tail : {"/", "//", "/.", "/./"}) {
    SCOPED_TRACE(tail);
    EXPECT_EQ(openRunDirectory(scratch / ("run" + std::string(tail))).error, "");
    EXPECT_EQ(openRunDirectory(scratch / ("link" + std::string(tail))).error,
              "the run directory \"" + (scratch / ("link" + std::string(tail))) + "\" is a symbolic link");
  }
  EXPECT_TRUE(std::filesystem::is_empty(scratch / "target"));
}

// A lock file that is not this user's private regular file is refused, not
// locked or followed.
TEST(OpenRunDirectory, LockFileRefusals) {
  ScratchDirectory scratch;
  const std::string run = scratch / "run";
  const std::string refused = "the lock in the run directory \"" + run + "\" is not a file that only its owner can open";
  const struct {
    const char* name;
    void (*plant)(const std::string& lock);
    std::string error;
  } cases[] = {
      {"readable by others", [](const std::string& lock) { writeFile(lock, ""), chmod(lock.c_str(), 0644); }, refused},
      {"a directory", [](const std::string& lock) { mkdir(lock.c_str(), 0700); }, refused},
      {"a FIFO", [](const std::string& lock) { mkfifo(lock.c_str(), 0600); }, refused},
      {"a symbolic link", [](const std::string& lock) { symlink("elsewhere", lock.c_str()); }, refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // mkdir fails on a name that exists, so what the last case left goes first; remove_all takes a
    // link away without following it.
    std::filesystem::remove_all(run);
    ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
    c.plant(run + "/lock");
    // Nothing has the FIFO's other end open, so an open that waits for one would hang here instead
    // of giving an error.
    EXPECT_EQ(openRunDirectory(run).error, c.error);
  }
  EXPECT_FALSE(std::filesystem::exists(scratch / "elsewhere"));
}

TEST(OpenRunDirectory, Refusals) {
  ScratchDirectory scratch;
  ASSERT_EQ(mkdir((scratch / "target").c_str(), 0700), 0);
  ASSERT_EQ(symlink("target", (scratch / "link").c_str()), 0);
  ASSERT_EQ(symlink("absent", (scratch / "dangling").c_str()), 0);
  writeFile(scratch / "file", "");
  ASSERT_EQ(mkdir((scratch / "open").c_str(), 0700), 0);
  // mkdir's mode is cut by the umask, with 022 from 0770 to 0750; chmod sets the exact bits.
  ASSERT_EQ(chmod((scratch / "open").c_str(), 0770), 0);
  ASSERT_EQ(mkdir((scratch / "world").c_str(), 0700), 0);
  ASSERT_EQ(chmod((scratch / "world").c_str(), 01777), 0);
  const struct {
    std::string name;
    std::string error;
  } cases[] = {
      {"link", " is a symbolic link"},
      {"dangling", " is a symbolic link"},
      {"file", " is not a directory"},
      {"file/run", " is not a directory"},
      {"open", " is writable by other users"},
      {"world", " is writable by other users"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(openRunDirectory(scratch / c.name).error, "the run directory \"" + (scratch / c.name) + "\"" + c.error);
  }
  EXPECT_EQ(openRunDirectory(scratch / "absent/run").error,
            "cannot make the run directory \"" + (scratch / "absent/run") + "\": No such file or directory");
  // Nothing was made behind the link, nor a parent on the way.
  EXPECT_EQ(scratch.names(), (std::vector<std::string>{"dangling", "file", "link", "open", "target", "world"}));
  struct stat status;
  ASSERT_EQ(stat((scratch / "target").c_str(), &status), 0);
  // A directory commonly counts one link for its name, one for its own "." and one more for each
  // subdirectory's "..", so 2 means that no directory was made inside.
  EXPECT_EQ(status.st_nlink, 2u);
}

TEST(OpenRunDirectory, AnotherUsersDirectoryIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "not root: cannot give a directory to another user";
  ScratchDirectory scratch;
  ASSERT_EQ(mkdir((scratch / "foreign").c_str(), 0700), 0);
  // Mode 0700 and root's right to open anything leave ownership as the only ground for refusal.
  ASSERT_EQ(chown((scratch / "foreign").c_str(), 65534, 65534), 0);
  EXPECT_EQ(openRunDirectory(scratch / "foreign").error,
            "the run directory \"" + (scratch / "foreign") + "\" belongs to another user");
}

}  // namespace

}  // namespace watch
