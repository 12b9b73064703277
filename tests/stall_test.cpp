// Files that could make a run wait for ever: a terminal, a FIFO whose writer
// stays open without writing, a FIFO at the temporary's path. None may stall
// the probe or the companion; the time bound below only proves that neither
// hung, since every wait of a run shares one 2-second deadline.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "tests/probe_process.h"
#include "tests/scratch_directory.h"

namespace {

const std::string kGood = std::string(TESTDATA_DIR) + "/ec-p256.pem";
constexpr auto kHang = std::chrono::seconds(15);
const std::string kTimedOut =
    "the file is not a regular file and did not reach its end within the run's 2-second wait for such files";

// Runs `program` and fails the test if it took until kHang.
ProcessResult runBounded(const std::string& program, const std::vector<std::string>& argv,
                         const std::string& directory) {
  alarm(60);  // a hang kills the test instead of the whole run
  const auto start = std::chrono::steady_clock::now();
  ProcessResult result = runProcess(program, argv, directory);
  const auto took = std::chrono::steady_clock::now() - start;
  alarm(0);
  EXPECT_LT(took, kHang) << argv[0] << " waited";
  return result;
}

class StallTest : public testing::Test {
 protected:
  void TearDown() override {
    for (int fd : held_) close(fd);
  }

  // Makes `name` one of the stalling files; false when it cannot be had here.
  bool plant(std::string_view kind, const std::string& name) {
    const std::string path = scratch_ / name;
    if (kind == "terminal") return access("/dev/ptmx", R_OK) == 0 && symlink("/dev/ptmx", path.c_str()) == 0;
    const int writer = fifoWithIdleWriter(path);
    if (writer < 0) return false;
    held_.push_back(writer);
    return true;
  }

  ScratchDirectory scratch_;
  std::vector<int> held_;
};

// Each beside a good certificate: the probe publishes both, the stalled file
// as 0, and the companion names why.
TEST_F(StallTest, AStalledFileReadsAsZeroAndTheRunGoesOn) {
  for (const std::string_view kind : {"terminal", "idle FIFO"}) {
    SCOPED_TRACE(std::string(kind));
    const std::string name = kind == "terminal" ? "tty.pem" : "idle.pem";
    if (!plant(kind, name)) {
      ADD_FAILURE() << "cannot make a " << kind;
      continue;
    }

    const ProcessResult probe =
        runBounded(PROBE_PATH, {"certificate_metrics", "-output", "out.prom", name, kGood}, scratch_.path());
    EXPECT_EQ(probe.status, 0);
    EXPECT_EQ(probe.standardError, "");
    EXPECT_EQ(withoutTimestamp(readFile(scratch_ / "out.prom")),
              fileLines(name, 0, 0) + fileLines("ec-p256.pem", 1, 1935403200));

    const ProcessResult companion =
        runBounded(EXPLAIN_PATH, {"certificate_metrics_explain", name, kGood}, scratch_.path());
    EXPECT_EQ(companion.status, 1);
    EXPECT_EQ(companion.standardOutput.substr(0, companion.standardOutput.find("\n  subject ")),
              "\"" + name + "\": readable 0: " + kTimedOut + "\n\"" + kGood +
                  "\": readable 1, notAfter 2031-05-01T12:00:00Z (1935403200)");
  }
}

// Eight stalled files wait no longer than one: the deadline is the run's.
TEST_F(StallTest, StalledFilesShareTheRunsWait) {
  std::vector<std::string> argv = {"certificate_metrics", "-output", "out.prom"};
  std::string expected;
  for (int i = 0; i < 8; ++i) {
    const std::string name = "stall" + std::to_string(i) + ".pem";
    ASSERT_TRUE(plant(i == 0 ? "terminal" : "idle FIFO", name));
    argv.push_back(name);
    expected += fileLines(name, 0, 0);
  }
  argv.push_back(kGood);
  expected += fileLines("ec-p256.pem", 1, 1935403200);

  const ProcessResult probe = runBounded(PROBE_PATH, argv, scratch_.path());
  EXPECT_EQ(probe.status, 0);
  EXPECT_EQ(withoutTimestamp(readFile(scratch_ / "out.prom")), expected);
}

// A FIFO at the temporary's path, with or without a reader: the publication
// fails at once with status 1, the textfile stays as it was and the reader
// gets nothing.
TEST_F(StallTest, AFifoAtTheTemporaryFailsThePublication) {
  for (const bool withReader : {false, true}) {
    SCOPED_TRACE(withReader ? "with a reader" : "without a reader");
    ScratchDirectory scratch;
    const std::string temporary = scratch / "out.prom.tmp";
    ASSERT_EQ(mkfifo(temporary.c_str(), 0600), 0);
    const int reader = withReader ? open(temporary.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    writeFile(scratch / "out.prom", "old\n");

    const ProcessResult probe =
        runBounded(PROBE_PATH, {"certificate_metrics", "-output", "out.prom", kGood}, scratch.path());

    EXPECT_EQ(probe.status, 1);
    EXPECT_EQ(probe.standardError, "");
    EXPECT_EQ(readFile(scratch / "out.prom"), "old\n");
    struct stat status {};
    ASSERT_EQ(lstat(temporary.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    if (withReader) {
      char byte = 0;
      EXPECT_EQ(read(reader, &byte, 1), 0) << "bytes reached the reader";
      close(reader);
    }
  }
}

}  // namespace
