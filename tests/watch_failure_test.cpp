// The launcher's failures: one line on standard error with the documented
// status, and the textfile left as it was whenever nothing could be published.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/scratch_directory.h"
#include "tests/watch_process.h"

namespace {

// Runs the launcher as a child process inside a scratch tree and compares its exit status, both
// output streams and the textfile with exact expectations. The fixture seeds that textfile with
// known old contents, so a run that publishes nothing is recognised by finding them unchanged.
// Most failures sit in one table whose rows share a single scratch tree; the lock, the command
// line and a run that matches nothing have tests of their own. Cases that depend on ownership or
// permissions are set up differently for root and for an ordinary user.
constexpr int kNobody = 65534;

class WatchFailureTest : public testing::Test {
 protected:
  void SetUp() override {
    // Others may pass through, so that a row can run as another user.
    ASSERT_EQ(chmod(scratch_.path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir((scratch_ / "certs").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((scratch_ / "out").c_str(), 0755), 0);
    copyFile(kGoodCertificate, scratch_ / "certs/good.pem");
    writeFile(textfile(), "old\n");
  }
  std::string textfile() const { return scratch_ / "out/c.prom"; }
  std::string path(const std::string& name) const { return scratch_ / name; }

  ScratchDirectory scratch_;
};

// `prepare` may be null for a row that needs no setup of its own. `user` is handed to the
// launcher's start, and any value but kSameUser needs the test to run as root.
struct FailureRow {
  std::string name;
  std::function<void(const std::string& scratch)> prepare;
  std::vector<std::string> arguments;  // -o and -d come first unless given here
  std::string message;                 // after the program's prefix; "" for none
  int status;
  int user = kSameUser;
};

TEST_F(WatchFailureTest, OneLineEachAndTheTextfileUntouched) {
  // Root can give files away but is not stopped by mode bits, while an ordinary user is the
  // reverse, so two rows build their failure differently for each.
  const bool root = geteuid() == 0;
  const std::string s = scratch_.path();
  const std::string good = s + "/certs/good.pem";
  // The bad.conf row expects this after ":2: ", because its first line is a comment and the
  // relative pattern stands on the second.
  const std::string expected =
      "expected [optional] /PATTERN, [optional] bundle /PATTERN, [optional] kubeconfig /PATTERN or min_elements N";
  const FailureRow rows[] = {
      {"run directory a symbolic link",
       [](const std::string& dir) {
         // The link's relative target resolves beside the link itself. The target must stay empty,
         // which is checked after the loop.
         mkdir((dir + "/target").c_str(), 0700);
         symlink("target", (dir + "/linked").c_str());
       },
       {"-d", s + "/linked", good}, "the run directory \"" + s + "/linked\" is a symbolic link", 1},
      {"run directory not a directory", nullptr, {"-d", good, good},
       "the run directory \"" + good + "\" is not a directory", 1},
      {"run directory another user's",
       [root](const std::string& dir) {
         mkdir((dir + "/foreign").c_str(), 0700);
         // Only root may change the owner. Otherwise this directory goes unused and the row passes
         // "/", which belongs to root.
         if (root) chown((dir + "/foreign").c_str(), kNobody, kNobody);
       },
       {"-d", root ? s + "/foreign" : "/", good},
       "the run directory \"" + (root ? s + "/foreign" : std::string("/")) + "\" belongs to another user", 1},
      {"run directory writable by others",
       [](const std::string& dir) {
         mkdir((dir + "/open").c_str(), 0700);
         // mkdir's mode is filtered by the umask: under 022, 0757 would become 0755 and lose the
         // very write bit this row is about. chmod sets it exactly.
         chmod((dir + "/open").c_str(), 0757);
       },
       {"-d", s + "/open", good}, "the run directory \"" + s + "/open\" is writable by other users", 1},
      {"config missing", nullptr, {"-c", s + "/absent.conf"}, "config \"" + s + "/absent.conf\" is missing", 1},
      {"config unreadable",
       [root](const std::string& dir) {
         writeFile(dir + "/secret.conf", dir + "/certs/*.pem\n");
         // With root the file stays root's at 0600 and the launcher runs as kNobody; without root,
         // mode 0 denies even the owner.
         chmod((dir + "/secret.conf").c_str(), root ? 0600 : 0);
         if (root) {
           mkdir((dir + "/nobody-run").c_str(), 0700);
           // The run directory must belong to the user the launcher runs as, or the row could fail
           // on ownership before the config's permissions matter.
           chown((dir + "/nobody-run").c_str(), kNobody, kNobody);
         }
       },
       {"-d", s + "/nobody-run", "-c", s + "/secret.conf"},
       "cannot read the config \"" + s + "/secret.conf\": Permission denied", 1, root ? kNobody : kSameUser},
      {"config a directory", nullptr, {"-c", s + "/certs"},
       "cannot read the config \"" + s + "/certs\": Is a directory", 1},
      {"config with a bad line",
       [](const std::string& dir) { writeFile(dir + "/bad.conf", "# fine\nrelative/*.pem\n/also/fine\n"); },
       {"-c", s + "/bad.conf"}, s + "/bad.conf:2: " + expected + ": \"relative/*.pem\"", 1},
      {"config with no pattern",
       [](const std::string& dir) { writeFile(dir + "/empty.conf", "# nothing yet\nmin_elements 2\n"); },
       {"-c", s + "/empty.conf"}, "no pattern to watch: name some in \"" + s + "/empty.conf\"", 1},
      {"textfile directory missing", nullptr, {"-o", s + "/absent/c.prom", good},
       "cannot publish \"" + s + "/absent/c.prom\": the folder \"" + s + "/absent\": No such file or directory", 1},
      {"textfile a directory", [](const std::string& dir) { mkdir((dir + "/out/d.prom").c_str(), 0755); },
       {"-o", s + "/out/d.prom", good}, "cannot publish \"" + s + "/out/d.prom\": \"" + s + "/out/d.prom\" is a directory",
       1},
  };
  // What one row prepares stays for those after it, so rows need distinct names.
  for (const FailureRow& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.prepare) row.prepare(s);
    // These defaults are always passed. A row's own -o or -d follows as a second occurrence, and
    // the expected messages rely on the later one winning.
    std::vector<std::string> arguments = {"-o", textfile(), "-d", path("run")};
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());

    const ProcessResult run = runWatch(arguments, s, row.user);

    EXPECT_EQ(run.status, row.status);
    EXPECT_EQ(run.standardError, kWatchPrefix + row.message + "\n");
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_EQ(readFile(textfile()), "old\n");
  }
  // Nothing was made behind the link, nor for the textfile.
  EXPECT_TRUE(std::filesystem::is_empty(path("target")));
  // The row with a missing textfile directory must not have created it.
  EXPECT_FALSE(std::filesystem::exists(path("absent")));
}

// Every pattern optional and none matching: the timestamp line alone.
TEST_F(WatchFailureTest, NothingToWatchPublishesTheTimestampAlone) {
  // One glob over a directory that holds only good.pem, and one plain path that does not exist.
  writeFile(path("optional.conf"), "optional " + path("certs/*.crt") + "\noptional " + path("absent.pem") + "\n");
  const ProcessResult run = runWatch({"-o", textfile(), "-d", path("run"), "-c", path("optional.conf")}, scratch_.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.standardError, "");
  EXPECT_EQ(withoutWatchTimestamp(readFile(textfile())), "");
}

// A second run waits for the one that holds the run directory, then gives up
// with one line, publishing nothing.
TEST_F(WatchFailureTest, AnotherRunHoldsTheRunDirectory) {
  ASSERT_EQ(mkdir(path("run").c_str(), 0700), 0);
  // The lock belongs to this open file description, so the launcher's own open of the file
  // conflicts with it. O_CLOEXEC keeps the inherited copy from surviving into the launcher.
  const int held = open(path("run/lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const ProcessResult run =
      runWatch({"-o", textfile(), "-d", path("run"), path("certs/good.pem")}, scratch_.path());
  // Closing releases the lock, so it must come after the run has ended.
  close(held);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.standardError, kWatchPrefix + "another run holds the run directory \"" + path("run") + "\"\n");
  EXPECT_EQ(readFile(textfile()), "old\n");
}

TEST_F(WatchFailureTest, CommandLine) {
  // Its output is kept as the reference: the usage errors below must print the same text after
  // their one line.
  const ProcessResult help = runWatch({"-h"}, scratch_.path());
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.standardError, "");
  // rfind from position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(help.standardOutput.rfind("usage: certificate_metrics_watch [-c CONFIG]", 0), 0u) << help.standardOutput;

  const ProcessResult bad = runWatch({"-o", textfile(), "-m", "zero", "x"}, scratch_.path());
  // Command line mistakes give 2, where the failures in the table give 1.
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.standardOutput, "");
  EXPECT_EQ(bad.standardError,
            kWatchPrefix + "-m takes a whole number from 1 to 4096, not \"zero\"\n" + help.standardOutput);
  EXPECT_EQ(readFile(textfile()), "old\n");

  const ProcessResult longHelp = runWatch({"--help"}, scratch_.path());
  EXPECT_EQ(longHelp.status, 0);
  EXPECT_EQ(longHelp.standardOutput, help.standardOutput);
  const ProcessResult version = runWatch({"--version"}, scratch_.path());
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.standardError, "");
  EXPECT_EQ(version.standardOutput, "certificate_metrics_watch " PROJECT_VERSION "\n");
  // The option as typed, without its value.
  const ProcessResult unknown = runWatch({"--output=x"}, scratch_.path());
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.standardError, kWatchPrefix + "unknown option \"--output\"\n" + help.standardOutput);
}

}  // namespace
