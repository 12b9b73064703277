// What others write cannot slow, crash or starve the launcher, and launchers
// sharing a textfile never tear it: each hostile case publishes the right
// textfile (or leaves the old one with one line), with its lines and status.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/scratch_directory.h"
#include "tests/watch_process.h"

namespace {

constexpr int kNobody = 65534;
constexpr size_t kMaxLine = 1024;  // a launcher's line before its line feed

// A line as the launcher writes it: past kMaxLine bytes (all ASCII here) cut
// to make room for the mark.
std::string line(const std::string& text) {
  if (text.size() <= kMaxLine) return text + "\n";
  return text.substr(0, kMaxLine - 3) + "\u2026\n";
}

// c0.pem, c1.pem, ...
std::string numbered(int i) { return std::string(1, 'c').append(std::to_string(i)).append(".pem"); }

std::string kubeconfigWithUser(const std::string& name) {
  return "users:\n- name: " + name + "\n  user:\n    client-certificate: /nonexistent/client.pem\n";
}

// A kubeconfig whose users u0, u1, ... name `files` in turn, as written.
std::string kubeconfigNaming(const std::vector<std::string>& files) {
  std::string yaml = "users:\n";
  for (size_t i = 0; i < files.size(); ++i) {
    yaml.append("- name: u").append(std::to_string(i)).append("\n  user:\n    client-certificate: ");
    yaml.append(files[i]).append(1, '\n');
  }
  return yaml;
}

// The change line of user `user` of the kubeconfig at `path`, reading 0.
std::string userLine(const std::string& path, const std::string& user, const std::string& reason) {
  return "\"" + path + "\" (user \"" + user + "\"): readable 0: " + reason + "\n";
}

// A process of another user that holds a lock on `directory` itself until
// killed; -1 unless it holds it and could not open `directory`/lock.
pid_t lockAsNobody(const std::string& directory) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    char held = '0';
    if (setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0) {
      const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
      const bool locked = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
      const bool lockOpened = open((directory + "/lock").c_str(), O_RDONLY) >= 0;
      if (locked && !lockOpened && errno == EACCES) held = '1';
    }
    if (write(ready[1], &held, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char held = '0';
  const bool told = read(ready[0], &held, 1) == 1;
  close(ready[0]);
  if (child > 0 && (!told || held != '1')) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return -1;
  }
  return child;
}

// Runs the launcher with `limit` bytes as its file-size limit (RLIMIT_FSIZE,
// which the child inherits); the test itself writes nothing meanwhile.
ProcessResult runWatchWithFileSizeLimit(const std::vector<std::string>& arguments, const std::string& directory,
                                        rlim_t limit) {
  struct rlimit saved {};
  getrlimit(RLIMIT_FSIZE, &saved);
  struct rlimit limited = saved;
  limited.rlim_cur = limit;
  if (limit != 0) setrlimit(RLIMIT_FSIZE, &limited);
  ProcessResult result = runWatch(arguments, directory);
  setrlimit(RLIMIT_FSIZE, &saved);
  return result;
}

class WatchHostileTest : public testing::Test {
 protected:
  void SetUp() override {
    // Others may pass through, so that a row can lock as another user.
    ASSERT_EQ(chmod(scratch_.path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(path("out").c_str(), 0755), 0);
    copyFile(kGoodCertificate, path("good.pem"));
    writeFile(path("victim"), "victim\n");
  }
  std::string path(const std::string& name) const { return scratch_ / name; }
  std::string textfile() const { return path("out/c.prom"); }

  ScratchDirectory scratch_;
};

struct HostileRow {
  std::string name;
  // Makes the row's files; returns a process to kill after the run, or 0.
  std::function<pid_t(const std::string& scratch)> prepare;
  std::vector<std::string> arguments;  // after -o TEXTFILE, and -d RUN unless given here
  std::string published;               // the textfile without its timestamp; "old\n" when left as it was
  std::string standardError;
  int status;
  rlim_t fileSizeLimit = 0;  // 0 for none
  bool needsRoot = false;
};

TEST_F(WatchHostileTest, EachCasePublishesItsTextfileWithItsLines) {
  const bool root = geteuid() == 0;
  const std::string s = scratch_.path();
  const std::string good = path("good.pem");
  const std::string goodPem = readFile(kGoodCertificate);
  const std::string goodLines = watchLines({{"good.pem", goodPem}});
  // Names over the label's bound: the label is the name's last 255 bytes (or
  // its last elements that fit), the lines about it cut at their bound.
  const std::string mebibyteName = std::string(size_t{1} << 20, 'm') + std::string(300, 'z');
  const std::string wideName = std::string(size_t{64} << 10, 'w') + ":tail";
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back(numbered(i));
  std::sort(names.begin(), names.end());  // as the pattern matches them
  std::vector<WatchSeries> many;
  for (const std::string& name : names) many.push_back({name, goodPem});
  const std::string manyCertificates = watchLines(many);
  const auto nameLines = [&](const std::string& file, const std::string& name, const std::string& label) {
    const std::string series = "\"" + s + "/" + file + "\" (user \"" + name + "\")";
    return line(kWatchPrefix + "the label of " + series + " is longer than 255 bytes; published as \"" + label +
                "\"") +
           line(series + ": readable 0: client-certificate \"/nonexistent/client.pem\": the file does not exist");
  };
  // Files named through kubeconfigs: 64 users of /dev/zero, which read
  // nothing; files that are no regular file or are under /proc; a budget for
  // the run that 16 reads of nearly 16 MiB spend.
  const std::vector<std::string> zeros(64, "/dev/zero");
  std::vector<WatchSeries> zeroSeries;
  std::string zeroLines;
  for (size_t i = 0; i < zeros.size(); ++i) {
    const std::string user = std::string(1, 'u').append(std::to_string(i));
    zeroSeries.push_back({"zero.conf:users:" + user, ""});
    zeroLines += userLine(s + "/zero.conf", user,
                          "client-certificate \"/dev/zero\": not read: it is a character device, not a regular file");
  }
  const std::vector<std::string> odd = {s + "/fifo", "/proc/self/fd/0", s + "/fd-link", s + "/out", s + "/good.pem",
                                        s + "/sparse.pem"};
  const std::string oddLines =
      userLine(s + "/odd.conf", "u0", "client-certificate \"" + s + "/fifo\": not read: it is a FIFO, not a regular file") +
      userLine(s + "/odd.conf", "u1",
               "client-certificate \"/proc/self/fd/0\": not followed: a file under /proc is no certificate") +
      // qemu-user has no openat2: there the plain open's fstat refuses what the link reaches.
      userLine(s + "/odd.conf", "u2",
               "client-certificate \"" + s + "/fd-link\": " +
                   (kEmulated ? "not read: it is a character device, not a regular file"
                              : "the file cannot be opened: Too many levels of symbolic links")) +
      userLine(s + "/odd.conf", "u3", "client-certificate \"" + s + "/out\": not read: it is a directory, not a regular file") +
      userLine(s + "/odd.conf", "u5",
               "client-certificate \"" + s + "/sparse.pem\": the file is larger than the read cap of 16 MiB, so it is "
               "not read");
  const size_t bigSize = (size_t{16} << 20) - 1;
  std::string big(bigSize - goodPem.size(), '#');
  for (size_t i = 63; i < big.size(); i += 64) big[i] = '\n';
  big.back() = '\n';
  big += goodPem;
  std::vector<WatchSeries> bigSeries;
  for (int i = 0; i < 16; ++i) bigSeries.push_back({std::string("big.conf:users:u").append(std::to_string(i)), goodPem});
  bigSeries.push_back({"big.conf:users:u16", ""});
  const std::string bigLines =
      line(kWatchPrefix + "the run read its budget of 256 MiB through the files that kubeconfigs name: 1 more such "
                          "references read 0") +
      userLine(s + "/big.conf", "u16",
               "client-certificate \"" + s + "/big.pem\": not read: the run has read its budget of 256 MiB through "
               "the files that kubeconfigs name");
  // Whose kubeconfig names what: one another user may write, one another
  // user owns (naming a file of root's, a missing one and one of their own).
  const std::string ownerWords =
      "not followed: the kubeconfig's owner (uid 65534) is not root, and only files of that owner are read for it";
  const std::string othersLines =
      userLine(s + "/others.conf", "u0",
               "client-certificate \"" + s + "/victim\": " + ownerWords) +
      userLine(s + "/others.conf", "u1", "client-certificate \"" + s + "/missing.pem\": " + ownerWords);
  const std::string writableLine =
      userLine(s + "/writable.conf", "u0",
               "client-certificate \"" + s + "/good.pem\": not followed: the kubeconfig is writable by its group or "
               "others, who could name any file");
  const std::string blanked =
      "users:\n- name: empty\n  user: {client-certificate-data: \"\"}\n- name: tilde\n  user: {client-certificate-data: ~}\n"
      "- name: tagged\n  user:\n    client-certificate: !!null\n- name: none\n  user: {token: x}\n";
  const std::string blankedLines =
      userLine(s + "/blank.conf", "empty", "client-certificate-data is empty") +
      userLine(s + "/blank.conf", "tilde", "client-certificate-data is null") +
      userLine(s + "/blank.conf", "tagged", "client-certificate is null");
  // Series whose reasons, each naming a path of 4 KiB, pass the run's bound
  // on names and reasons: the kubeconfig that passes it is kept whole, the
  // file after it left out.
  std::string deep = "/nonexistent";
  for (int i = 0; i < 16; ++i) deep.append(1, '/').append(250, 'd');
  deep += "/c.pem";
  std::vector<WatchSeries> deepSeries;
  std::string deepLines = line(kWatchPrefix + "the run reached its bound of 131072 series or 2 MiB of their names "
                                              "and reasons: 1 more files are left out");
  for (int i = 0; i < 600; ++i) {
    const std::string user = std::string(1, 'u').append(std::to_string(i));
    deepSeries.push_back({"deep.conf:users:" + user, ""});
    deepLines += line("\"" + s + "/deep.conf\" (user \"" + user + "\"): readable 0: client-certificate \"" + deep +
                      "\": the file does not exist");
  }
  std::string tooMany;
  for (int i = 0; i <= 10000; ++i) tooMany.append("/x").append(std::to_string(i)).append(1, '\n');
  const HostileRow rows[] = {
      {"a kubeconfig whose users name /dev/zero",
       [&](const std::string& dir) {
         writeFile(dir + "/zero.conf", kubeconfigNaming(zeros));
         return pid_t{0};
       },
       {"kubeconfig " + s + "/zero.conf"}, watchLines(zeroSeries), zeroLines, 0},
      {"files named that are no regular files or are under /proc",
       [&](const std::string& dir) {
         writeFile(dir + "/sparse.pem", "");
         if (mkfifo((dir + "/fifo").c_str(), 0600) != 0 || symlink("/proc/self/fd/0", (dir + "/fd-link").c_str()) != 0 ||
             truncate((dir + "/sparse.pem").c_str(), (off_t{16} << 20) + 1) != 0) {
           return pid_t{-1};
         }
         writeFile(dir + "/odd.conf", kubeconfigNaming(odd));
         return pid_t{0};
       },
       {"kubeconfig " + s + "/odd.conf"},
       watchLines({{"odd.conf:users:u0", ""}, {"odd.conf:users:u1", ""}, {"odd.conf:users:u2", ""},
                   {"odd.conf:users:u3", ""}, {"odd.conf:users:u4", goodPem}, {"odd.conf:users:u5", ""}}),
       oddLines, 0},
      {"files named past the run's budget",
       [&](const std::string& dir) {
         writeFile(dir + "/big.pem", big);
         writeFile(dir + "/big.conf", kubeconfigNaming(std::vector<std::string>(17, dir + "/big.pem")));
         return pid_t{0};
       },
       {"kubeconfig " + s + "/big.conf"}, watchLines(bigSeries), bigLines, 0},
      {"a kubeconfig others may write",
       [&](const std::string& dir) {
         writeFile(dir + "/writable.conf", kubeconfigNaming({dir + "/good.pem"}));
         return chmod((dir + "/writable.conf").c_str(), 0664) == 0 ? pid_t{0} : pid_t{-1};
       },
       {"kubeconfig " + s + "/writable.conf"}, watchLines({{"writable.conf:users:u0", ""}}), writableLine, 0},
      {"a kubeconfig of another user",
       [&](const std::string& dir) {
         copyFile(kGoodCertificate, dir + "/theirs.pem");
         writeFile(dir + "/others.conf",
                   kubeconfigNaming({dir + "/victim", dir + "/missing.pem", dir + "/theirs.pem"}));
         const bool owned = chown((dir + "/theirs.pem").c_str(), kNobody, kNobody) == 0 &&
                            chown((dir + "/others.conf").c_str(), kNobody, kNobody) == 0;
         return owned ? pid_t{0} : pid_t{-1};
       },
       {"kubeconfig " + s + "/others.conf"},
       watchLines({{"others.conf:users:u0", ""}, {"others.conf:users:u1", ""}, {"others.conf:users:u2", goodPem}}),
       othersLines, 0, 0, true},
      {"blanked and null certificates",
       [&](const std::string& dir) {
         writeFile(dir + "/blank.conf", blanked);
         return pid_t{0};
       },
       {"kubeconfig " + s + "/blank.conf"},
       watchLines({{"blank.conf:users:empty", ""}, {"blank.conf:users:tilde", ""}, {"blank.conf:users:tagged", ""}}),
       blankedLines, 0},
      {"series past the run's bound",
       [&](const std::string& dir) {
         writeFile(dir + "/deep.conf", kubeconfigNaming(std::vector<std::string>(600, deep)));
         return pid_t{0};
       },
       {"kubeconfig " + s + "/deep.conf", good}, watchLines(deepSeries), deepLines, 0},
      {"a config of more than 10,000 entries",
       [&](const std::string& dir) {
         writeFile(dir + "/many.watch", tooMany);
         return pid_t{0};
       },
       {"-c", s + "/many.watch"}, "old\n",
       kWatchPrefix + "config \"" + s + "/many.watch\" holds more than 10000 entries, more than a run watches\n", 1},
      {"a config larger than 4 MiB",
       [&](const std::string& dir) {
         writeFile(dir + "/large.watch", std::string(size_t{4} << 20, '#') + "\n" + dir + "/good.pem\n");
         return pid_t{0};
       },
       {"-c", s + "/large.watch"}, "old\n",
       kWatchPrefix + "config \"" + s + "/large.watch\" is larger than 4 MiB, more than a run reads\n", 1},
      {"a kubeconfig user name of 1 MiB",
       [](const std::string& dir) {
         writeFile(dir + "/huge.conf", kubeconfigWithUser(std::string(size_t{1} << 20, 'm') + std::string(300, 'z')));
         writeFile(dir + "/huge.watch", "kubeconfig " + dir + "/huge.conf\n");
         return pid_t{0};
       },
       {"-c", s + "/huge.watch"},
       watchLines({{std::string(255, 'z'), ""}}), nameLines("huge.conf", mebibyteName, std::string(255, 'z')), 0},
      {"a kubeconfig user name of 64 KiB",
       [](const std::string& dir) {
         writeFile(dir + "/wide.conf", kubeconfigWithUser(std::string(size_t{64} << 10, 'w') + ":tail"));
         writeFile(dir + "/wide.watch", "kubeconfig " + dir + "/wide.conf\n");
         return pid_t{0};
       },
       {"-c", s + "/wide.watch"},
       watchLines({{"tail", ""}}), nameLines("wide.conf", wideName, "tail"), 0},
      {"a hard link at TEXTFILE.tmp",
       [](const std::string& dir) { return link((dir + "/victim").c_str(), (dir + "/out/c.prom.tmp").c_str()) == 0 ? 0 : -1; },
       {good}, goodLines, "", 0},
      {"a symbolic link at TEXTFILE.tmp",
       [](const std::string& dir) { return symlink("../victim", (dir + "/out/c.prom.tmp").c_str()) == 0 ? 0 : -1; },
       {good}, goodLines, "", 0},
      {"-d a link with a trailing slash",
       [](const std::string& dir) {
         mkdir((dir + "/target").c_str(), 0700);
         return symlink("target", (dir + "/linked").c_str()) == 0 ? 0 : -1;
       },
       {"-d", s + "/linked/", good}, "old\n", kWatchPrefix + "the run directory \"" + s + "/linked/\" is a symbolic link\n",
       1},
      {"-d with trailing slashes", nullptr, {"-d", s + "/slashed//", good}, goodLines, "", 0},
      {"a file-size limit below the textfile",
       [](const std::string& dir) {
         for (int i = 0; i < 40; ++i) copyFile(kGoodCertificate, dir + "/" + numbered(i));
         return pid_t{0};
       },
       {s + "/c*.pem"}, "old\n", kWatchPrefix + "cannot publish \"" + s + "/out/c.prom\": File too large\n", 1, 4096},
      {"a file-size limit above it", nullptr, {s + "/c*.pem"}, manyCertificates, "", 0, 64 << 10},
      {"another user's lock on the run directory",
       [](const std::string& dir) {
         // A first run makes the run directory, readable by others, and its lock file.
         if (mkdir((dir + "/shared-run").c_str(), 0755) != 0) return pid_t{-1};
         if (runWatch({"-o", dir + "/first.prom", "-d", dir + "/shared-run", dir + "/good.pem"}, dir).status != 0) {
           return pid_t{-1};
         }
         return lockAsNobody(dir + "/shared-run");
       },
       {"-d", s + "/shared-run", good}, goodLines, "", 0, 0, true},
  };
  int number = 0;
  for (const HostileRow& row : rows) {
    SCOPED_TRACE(row.name);
    ++number;
    if (row.needsRoot && !root) {
      std::cout << "[ skipped  ] " << row.name << ": not root, so no other user to run as\n";
      continue;
    }
    writeFile(textfile(), "old\n");
    const pid_t helper = row.prepare ? row.prepare(s) : 0;
    ASSERT_GE(helper, 0) << "the row's fixture";
    std::vector<std::string> arguments = {"-o", textfile()};
    if (std::find(row.arguments.begin(), row.arguments.end(), "-d") == row.arguments.end()) {
      arguments.insert(arguments.end(), {"-d", path("run" + std::to_string(number))});
    }
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());

    const ProcessResult run = runWatchWithFileSizeLimit(arguments, s, row.fileSizeLimit);
    if (helper > 0) {
      kill(helper, SIGKILL);
      waitpid(helper, nullptr, 0);
    }

    EXPECT_EQ(run.status, row.status);
    EXPECT_EQ(run.standardError, row.standardError);
    const std::string text = readFile(textfile());
    EXPECT_EQ(row.published == "old\n" ? text : withoutWatchTimestamp(text), row.published);
    EXPECT_EQ(readFile(path("victim")), "victim\n");
    // No temporary is left beside the textfile, nor anything made behind a link.
    for (const auto& entry : std::filesystem::directory_iterator(path("out"))) {
      const std::string name = entry.path().filename();
      EXPECT_TRUE(name == "c.prom" || name == "c.prom.tmp") << name;
    }
    // Once more as it stands: what was warned of is not warned again, and
    // no series changed.
    if (row.status == 0) {
      const ProcessResult again = runWatchWithFileSizeLimit(arguments, s, row.fileSizeLimit);
      EXPECT_EQ(again.status, 0);
      EXPECT_EQ(again.standardError, "") << "the second run";
      EXPECT_EQ(withoutWatchTimestamp(readFile(textfile())), row.published) << "the second run";
    }
    std::filesystem::remove(path("out/c.prom.tmp"));
    if (std::filesystem::exists(path("target"))) {
      EXPECT_TRUE(std::filesystem::is_empty(path("target")));
    }
  }
}

// Under a file-size limit the -i loop goes on: each run says it cannot
// publish, and SIGTERM still ends the loop with status 0.
TEST_F(WatchHostileTest, TheLoopGoesOnPastAFileSizeLimit) {
  for (int i = 0; i < 40; ++i) copyFile(kGoodCertificate, path(numbered(i)));
  writeFile(textfile(), "old\n");
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit limited = saved;
  limited.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const StartedProcess loop = startWatch({"-i", "1", "-o", textfile(), "-d", path("run"), path("c*.pem")}, scratch_.path());
  setrlimit(RLIMIT_FSIZE, &saved);
  ASSERT_GT(loop.pid, 0);
  const std::string failed = kWatchPrefix + "cannot publish \"" + textfile() + "\": File too large\n";
  // Standard error is a memory file that grows; two runs have failed once it holds two lines.
  alarm(30);
  std::string seen;
  while (seen.size() < 2 * failed.size()) {
    char chunk[4096];
    const ssize_t got = pread(loop.standardError, chunk, sizeof chunk, static_cast<off_t>(seen.size()));
    ASSERT_GE(got, 0);
    seen.append(chunk, static_cast<size_t>(got));
    if (got == 0) usleep(50'000);
  }
  kill(loop.pid, SIGTERM);
  const ProcessResult result = waitForProcess(loop);
  alarm(0);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.standardError.substr(0, 2 * failed.size()), failed + failed);
  EXPECT_EQ(readFile(textfile()), "old\n");
}

// Two launchers with their own run directories and one textfile, over and
// over, while another process reads the textfile as fast as it can: every
// read is one launcher's whole textfile, and every run publishes.
TEST_F(WatchHostileTest, TwoLaunchersOnOneTextfileNeverTearIt) {
  ASSERT_EQ(mkdir(path("first").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(path("second").c_str(), 0755), 0);
  std::vector<WatchSeries> firstSeries;
  std::vector<WatchSeries> secondSeries;
  const std::string goodPem = readFile(kGoodCertificate);
  for (int i = 0; i < 100; ++i) {
    const std::string name = std::to_string(100 + i) + ".pem";
    copyFile(kGoodCertificate, path("first/" + name));
    firstSeries.push_back({name, goodPem});
    writeFile(path("second/" + name), "not a certificate\n");
    secondSeries.push_back({name, ""});
  }
  const std::string firstLines = watchLines(firstSeries);
  const std::string secondLines = watchLines(secondSeries);
  const std::vector<std::string> first = {"-o", textfile(), "-d", path("run1"), path("first/*.pem")};
  const std::vector<std::string> second = {"-o", textfile(), "-d", path("run2"), path("second/*.pem")};
  ASSERT_EQ(runWatch(first, scratch_.path()).status, 0);

  int stop[2];
  int report[2];
  ASSERT_EQ(pipe(stop), 0);
  ASSERT_EQ(pipe(report), 0);
  const pid_t reader = fork();
  if (reader == 0) {
    close(stop[1]);
    close(report[0]);
    // The timestamp family's HELP, TYPE and sample lines, then the rest.
    const std::string stamp = "# HELP vostrel_certificate_probe_timestamp_seconds ";
    long reads = 0;
    long incomplete = 0;
    pollfd told{stop[0], POLLIN, 0};
    while (poll(&told, 1, 0) == 0) {
      const std::string text = readFile(textfile());
      size_t lineFeed = std::string::npos;
      for (int lines = 0; lines < 3; ++lines) {
        lineFeed = text.find('\n', lineFeed + 1);
        if (lineFeed == std::string::npos) break;
      }
      const std::string rest = lineFeed == std::string::npos ? std::string() : text.substr(lineFeed + 1);
      ++reads;
      if (text.rfind(stamp, 0) != 0 || (rest != firstLines && rest != secondLines)) ++incomplete;
    }
    const std::string counts = std::to_string(reads) + " " + std::to_string(incomplete);
    _exit(write(report[1], counts.data(), counts.size()) == static_cast<ssize_t>(counts.size()) ? 0 : 1);
  }
  close(stop[0]);
  close(report[1]);
  ASSERT_GT(reader, 0);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const StartedProcess one = startWatch(first, scratch_.path());
    const StartedProcess two = startWatch(second, scratch_.path());
    // The second's first run says its files read 0; nothing else is said.
    for (const ProcessResult& result : {waitForProcess(one), waitForProcess(two)}) {
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.standardError.find(kWatchPrefix), std::string::npos) << result.standardError;
    }
  }
  close(stop[1]);
  char counts[64] = {};
  const ssize_t got = read(report[0], counts, sizeof counts - 1);
  close(report[0]);
  waitpid(reader, nullptr, 0);
  ASSERT_GT(got, 0);
  long reads = 0;
  long incomplete = 0;
  ASSERT_EQ(sscanf(counts, "%ld %ld", &reads, &incomplete), 2);
  std::cout << "[ reads    ] " << reads << " reads, " << incomplete << " incomplete\n";
  EXPECT_GE(reads, 1000);
  EXPECT_EQ(incomplete, 0);
  EXPECT_EQ(scratch_.names(), (std::vector<std::string>{"first", "good.pem", "out", "run1", "run2", "second", "victim"}));
  for (const auto& entry : std::filesystem::directory_iterator(path("out"))) {
    EXPECT_EQ(entry.path().filename(), "c.prom");
  }
}

}  // namespace
