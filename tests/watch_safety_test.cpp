// The launcher runs as root over paths it did not make: nothing planted at or
// swapped for its run directory makes it write, change or remove anything
// outside it, and two launchers on one run directory never publish a mix.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/scratch_directory.h"
#include "tests/watch_process.h"

namespace {

constexpr int kNobody = 65534;

// Every name under `directory` with its size and mode, so that a change
// anywhere shows.
std::vector<std::string> snapshot(const std::string& directory) {
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
    struct stat status {};
    lstat(entry.path().c_str(), &status);
    entries.push_back(entry.path().string() + " " + std::to_string(status.st_size) + " " +
                      std::to_string(status.st_mode) + " " + std::to_string(status.st_mtim.tv_nsec));
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

class WatchSafetyTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir((scratch_ / "victim").c_str(), 0700), 0);
    writeFile(scratch_ / "victim/states", "kept\n");
    writeFile(scratch_ / "victim/states.tmp", "kept too\n");
    copyFile(kGoodCertificate, scratch_ / "good.pem");
  }
  ScratchDirectory scratch_;
};

// A sticky, world-writable directory (as /tmp) where another user planted a
// link, or a directory of their own, at the run directory's path.
TEST_F(WatchSafetyTest, PlantedRunDirectoryInAStickyDirectory) {
  ASSERT_EQ(mkdir((scratch_ / "sticky").c_str(), 0700), 0);
  ASSERT_EQ(chmod((scratch_ / "sticky").c_str(), 01777), 0);
  const std::string link = scratch_ / "sticky/run";
  ASSERT_EQ(symlink((scratch_ / "victim").c_str(), link.c_str()), 0);
  if (geteuid() == 0) {
    ASSERT_EQ(lchown(link.c_str(), kNobody, kNobody), 0);
  }
  const std::vector<std::string> before = snapshot(scratch_ / "victim");

  ProcessResult run = runWatch({"-o", "c.prom", "-d", link, "good.pem"}, scratch_.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.standardError, kWatchPrefix + "the run directory \"" + link + "\" is a symbolic link\n");
  EXPECT_EQ(snapshot(scratch_ / "victim"), before);
  EXPECT_FALSE(std::filesystem::exists(scratch_ / "c.prom"));

  if (geteuid() != 0) return;
  ASSERT_EQ(unlink(link.c_str()), 0);
  ASSERT_EQ(mkdir(link.c_str(), 0700), 0);
  ASSERT_EQ(chown(link.c_str(), kNobody, kNobody), 0);
  run = runWatch({"-o", "c.prom", "-d", link, "good.pem"}, scratch_.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.standardError, kWatchPrefix + "the run directory \"" + link + "\" belongs to another user\n");
  EXPECT_TRUE(std::filesystem::is_empty(link));
}

// The run directory's parent is writable by another user, who swaps the run
// directory for a link to a victim while the run waits on a FIFO. The run
// goes on in the directory it opened; the victim is untouched.
TEST_F(WatchSafetyTest, RunDirectorySwappedForALinkDuringTheRun) {
  ASSERT_EQ(mkdir((scratch_ / "shared").c_str(), 0700), 0);
  ASSERT_EQ(chmod((scratch_ / "shared").c_str(), 0777), 0);
  const std::string run = scratch_ / "shared/run";
  const int writer = fifoWithIdleWriter(scratch_ / "idle.pem");
  ASSERT_GE(writer, 0);
  const std::vector<std::string> before = snapshot(scratch_ / "victim");

  alarm(60);
  const StartedProcess launcher = startWatch({"-o", "c.prom", "-d", run, "good.pem", "idle.pem"}, scratch_.path());
  ASSERT_GT(launcher.pid, 0);
  // The run waits up to 2 s on the FIFO once it has opened the run directory.
  for (int tries = 0; tries < 100 && !std::filesystem::exists(run); ++tries) {
    const timespec pause{0, 10'000'000};
    nanosleep(&pause, nullptr);
  }
  const timespec settle{0, 300'000'000};
  nanosleep(&settle, nullptr);
  ASSERT_EQ(rename(run.c_str(), (scratch_ / "shared/opened").c_str()), 0);
  ASSERT_EQ(symlink((scratch_ / "victim").c_str(), run.c_str()), 0);
  const ProcessResult result = waitForProcess(launcher);
  alarm(0);
  close(writer);

  EXPECT_EQ(result.status, 0) << result.standardError;
  EXPECT_EQ(snapshot(scratch_ / "victim"), before);
  EXPECT_EQ(readFile(scratch_ / "shared/opened/states"), "idle.pem\n");
  EXPECT_EQ(withoutWatchTimestamp(readFile(scratch_ / "c.prom")),
            watchLines({{"good.pem", readFile(kGoodCertificate)}, {"idle.pem", ""}}));
}

// Two launchers started together on one run directory and one textfile, each
// with its own files: the textfile is always whole, one or the other; the
// loser waits and publishes its own, or says another run holds the directory.
TEST_F(WatchSafetyTest, TwoLaunchersAtOnce) {
  ASSERT_EQ(mkdir((scratch_ / "first").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((scratch_ / "second").c_str(), 0755), 0);
  const std::string good = readFile(kGoodCertificate);
  std::vector<WatchSeries> firstSeries;
  std::vector<WatchSeries> secondSeries;
  for (int i = 0; i < 50; ++i) {
    std::string name = std::to_string(100 + i);
    name.append(".pem");
    copyFile(kGoodCertificate, scratch_ / ("first/" + name));
    firstSeries.push_back({name, good});
    if (i % 2 == 0) writeFile(scratch_ / ("second/" + name), "not a certificate\n");
    secondSeries.push_back({name, i % 2 == 0 ? "" : good});
    if (i % 2 != 0) copyFile(kGoodCertificate, scratch_ / ("second/" + name));
  }
  const std::string firstLines = watchLines(firstSeries);
  const std::string secondLines = watchLines(secondSeries);
  const std::string busy = kWatchPrefix + "another run holds the run directory \"" + (scratch_ / "run") + "\"\n";
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    const StartedProcess first = startWatch({"-o", "c.prom", "-d", "run", scratch_ / "first/*.pem"}, scratch_.path());
    const StartedProcess second = startWatch({"-o", "c.prom", "-d", "run", scratch_ / "second/*.pem"}, scratch_.path());
    const ProcessResult one = waitForProcess(first);
    const ProcessResult two = waitForProcess(second);
    for (const ProcessResult* result : {&one, &two}) {
      EXPECT_TRUE(result->status == 0 || (result->status == 1 && result->standardError == busy))
          << result->status << " " << result->standardError;
    }
    const std::string published = withoutWatchTimestamp(readFile(scratch_ / "c.prom"));
    EXPECT_TRUE(published == firstLines || published == secondLines) << published;
    EXPECT_FALSE(std::filesystem::exists(scratch_ / "c.prom.tmp"));
  }
}

}  // namespace
