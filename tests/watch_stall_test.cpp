// A terminal and a FIFO whose writer never writes stall neither a run nor the
// end of a -i loop. The time bound only proves that nothing hung: a run's
// waits share one 2-second deadline.
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "metrics/quote.h"
#include "tests/scratch_directory.h"
#include "tests/watch_process.h"

namespace {

using metrics::quoteLabelValue;

constexpr auto kHang = std::chrono::seconds(15);
const std::string kTimedOut =
    "the file is not a regular file and did not reach its end within the run's 2-second wait for such files";

TEST(WatchStallTest, StalledFilesReadZeroAndTheGoodOneIsPublished) {
  ScratchDirectory scratch;
  ASSERT_EQ(access("/dev/ptmx", R_OK), 0) << "no terminal to open";
  ASSERT_EQ(symlink("/dev/ptmx", (scratch / "tty.pem").c_str()), 0);
  const int writer = fifoWithIdleWriter(scratch / "idle.pem");
  ASSERT_GE(writer, 0);
  copyFile(kGoodCertificate, scratch / "good.pem");

  alarm(60);  // a hang kills the test instead of the whole suite
  const auto start = std::chrono::steady_clock::now();
  const ProcessResult run =
      runWatch({"-o", "c.prom", "-d", "run", "good.pem", "idle.pem", "tty.pem"}, scratch.path());
  const auto took = std::chrono::steady_clock::now() - start;
  alarm(0);
  close(writer);

  EXPECT_LT(took, kHang);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.standardError, quoteLabelValue(scratch / "idle.pem") + ": readable 0: " + kTimedOut + "\n" +
                                   quoteLabelValue(scratch / "tty.pem") + ": readable 0: " + kTimedOut + "\n");
  EXPECT_EQ(withoutWatchTimestamp(readFile(scratch / "c.prom")),
            watchLines({{"good.pem", readFile(kGoodCertificate)}, {"idle.pem", ""}, {"tty.pem", ""}}));
}

// SIGTERM while the loop's first run waits on an idle FIFO: the process ends
// at once with status 0, before that run publishes anything.
TEST(WatchStallTest, SigtermEndsTheLoopAtOnce) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    ScratchDirectory scratch;
    const int writer = fifoWithIdleWriter(scratch / "idle.pem");
    ASSERT_GE(writer, 0);
    copyFile(kGoodCertificate, scratch / "good.pem");

    alarm(60);
    const StartedProcess loop = startWatch({"-o", "c.prom", "-d", "run", "-i", "1", "good.pem", "idle.pem"}, scratch.path());
    ASSERT_GT(loop.pid, 0);
    // The run waits up to 2 s on the FIFO; the states and the textfile come after it.
    const timespec pause{0, 500'000'000};
    nanosleep(&pause, nullptr);
    ASSERT_EQ(kill(loop.pid, signal), 0);
    const ProcessResult result = waitForProcess(loop);
    alarm(0);
    close(writer);

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standardError, "");
    EXPECT_EQ(scratch.names(), (std::vector<std::string>{"good.pem", "idle.pem", "run"}));
  }
}

// Between runs, too.
TEST(WatchStallTest, SigtermBetweenRunsEndsTheLoop) {
  ScratchDirectory scratch;
  copyFile(kGoodCertificate, scratch / "good.pem");
  const StartedProcess loop = startWatch({"-o", "c.prom", "-d", "run", "-i", "3600", "good.pem"}, scratch.path());
  ASSERT_GT(loop.pid, 0);
  alarm(60);
  for (int tries = 0; tries < 200 && !std::filesystem::exists(scratch / "run/states"); ++tries) {
    const timespec pause{0, 50'000'000};
    nanosleep(&pause, nullptr);
  }
  ASSERT_EQ(kill(loop.pid, SIGTERM), 0);
  const ProcessResult result = waitForProcess(loop);
  alarm(0);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(withoutWatchTimestamp(readFile(scratch / "c.prom")), watchLines({{"good.pem", readFile(kGoodCertificate)}}));
}

}  // namespace
