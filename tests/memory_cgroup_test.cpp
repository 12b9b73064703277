// The probe and the launcher inside a real memory cgroup with the shipped
// limit (32 MiB): one oversized or endless file among the operands must
// neither get the run killed nor take more memory than the largest file read
// (up to the cap) plus 2 MiB plus the textfile, and a hostile kubeconfig no
// more than that and the YAML parser's bounded stretch. Needs root and a
// memory controller (cgroup v1's, or cgroup v2 with memory enabled); the test
// says which it lacks when it skips.
#include <fcntl.h>
#include <linux/magic.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "inspection/reading/file_reader.h"
#include "tests/hostile_keystores.h"
#include "tests/probe_process.h"
#include "tests/scratch_directory.h"
#include "watch/kubeconfig.h"
#include "watch/sources/sources.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr size_t kShippedLimitBytes = size_t{32} << 20;
constexpr size_t kSlackBytes = size_t{2} << 20;
// Under AddressSanitizer the runtime's shadow memory and allocator belong to
// no shipped build and would be charged too: the runs go without a limit
// there and only their results are checked.
constexpr size_t kRunLimitBytes = kSanitized ? 0 : kShippedLimitBytes;

bool writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  out.flush();
  return static_cast<bool>(out);
}

std::optional<std::string> readText(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A fresh memory cgroup, removed again at the end.
class MemoryCgroup {
 public:
  // Creates a child of the first usable memory hierarchy with `limit` bytes
  // (none when 0), or tells in `why` why there is none.
  static std::optional<MemoryCgroup> create(size_t limit, std::string& why) {
    if (geteuid() != 0) {
      why = "not root: creating a memory cgroup needs root";
      return std::nullopt;
    }
    std::string v1Mount;
    std::string v2Mount;
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
      std::istringstream fields(line);
      std::vector<std::string> field;
      for (std::string f; fields >> f;) field.push_back(f);
      size_t dash = 0;
      while (dash < field.size() && field[dash] != "-") ++dash;
      if (dash + 3 >= field.size() || field.size() < 5) continue;
      const std::string& type = field[dash + 1];
      const std::string& options = field[dash + 3];
      if (type == "cgroup" && ("," + options + ",").find(",memory,") != std::string::npos) v1Mount = field[4];
      if (type == "cgroup2") v2Mount = field[4];
    }
    // The process's own group first, so that the test stays inside whatever
    // confines it; the hierarchy's root when that cannot be used.
    std::string v1Own;
    std::string v2Own;
    std::ifstream groups("/proc/self/cgroup");
    for (std::string line; std::getline(groups, line);) {
      const size_t first = line.find(':');
      const size_t second = line.find(':', first + 1);
      if (first == std::string::npos || second == std::string::npos) continue;
      const std::string controllers = line.substr(first + 1, second - first - 1);
      const std::string path = line.substr(second + 1);
      if (("," + controllers + ",").find(",memory,") != std::string::npos) v1Own = path;
      if (line.compare(0, 3, "0::") == 0) v2Own = path;
    }
    const std::string name = "certificate_metrics_test." + std::to_string(getpid());
    if (!v1Mount.empty()) {
      for (const std::string& parent : {v1Mount + v1Own, v1Mount}) {
        MemoryCgroup group(parent + "/" + name, false);
        if (mkdir(group.path_.c_str(), 0755) != 0) continue;
        group.created_ = true;
        if (limit == 0 || writeText(group.path_ + "/memory.limit_in_bytes", std::to_string(limit))) return group;
      }
    }
    if (!v2Mount.empty()) {
      for (const std::string& parent : {v2Mount + v2Own, v2Mount}) {
        // A child has a memory controller only when its parent hands it on.
        std::optional<std::string> handed = readText(parent + "/cgroup.subtree_control");
        if (!handed) continue;
        if (handed->find("memory") == std::string::npos && !writeText(parent + "/cgroup.subtree_control", "+memory")) {
          continue;
        }
        MemoryCgroup group(parent + "/" + name, true);
        if (mkdir(group.path_.c_str(), 0755) != 0) continue;
        group.created_ = true;
        if (access((group.path_ + "/memory.peak").c_str(), R_OK) != 0) continue;
        if (limit == 0 || writeText(group.path_ + "/memory.max", std::to_string(limit))) return group;
      }
    }
    why = v1Mount.empty() && v2Mount.empty()
              ? "no cgroup hierarchy with a memory controller is mounted"
              : "no memory cgroup could be created with a limit and a peak (cgroup v1 memory at '" + v1Mount +
                    "', cgroup v2 at '" + v2Mount + "')";
    return std::nullopt;
  }

  MemoryCgroup(MemoryCgroup&& other) noexcept
      : path_(std::move(other.path_)), v2_(other.v2_), created_(std::exchange(other.created_, false)) {}
  MemoryCgroup& operator=(MemoryCgroup&&) = delete;
  ~MemoryCgroup() {
    if (created_) rmdir(path_.c_str());
  }

  const std::string& path() const { return path_; }
  // The most memory charged to the group at any time, in bytes.
  std::optional<size_t> peak() const {
    std::optional<std::string> text = readText(path_ + (v2_ ? "/memory.peak" : "/memory.max_usage_in_bytes"));
    if (!text) return std::nullopt;
    return static_cast<size_t>(std::stoull(*text));
  }

 private:
  MemoryCgroup(std::string path, bool v2) : path_(std::move(path)), v2_(v2) {}

  std::string path_;
  bool v2_;
  bool created_ = false;
};

struct GroupRun {
  int status = -1;
  size_t peak = 0;
  size_t maxResident = 0;  // the program's own largest resident set, in bytes
};

// Runs `program` with `argv` in `directory`, alone in `group`.
GroupRun runInGroup(const MemoryCgroup& group, const std::string& directory, const char* program,
                    std::vector<std::string> argv) {
  std::vector<char*> pointers;
  for (std::string& argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  const std::string procs = group.path() + "/cgroup.procs";
  GroupRun run;
  const pid_t child = fork();
  if (child == 0) {
    const std::string pid = std::to_string(getpid());
    const int fd = open(procs.c_str(), O_WRONLY);
    if (fd < 0 || write(fd, pid.data(), pid.size()) != static_cast<ssize_t>(pid.size())) _exit(125);
    close(fd);
    const int null = open("/dev/null", O_WRONLY);
    if (chdir(directory.c_str()) != 0 || null < 0 || dup2(null, STDOUT_FILENO) < 0 || dup2(null, STDERR_FILENO) < 0) {
      _exit(125);
    }
    execv(program, pointers.data());
    _exit(127);
  }
  if (child < 0) return run;
  int status = 0;
  struct rusage usage {};
  while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.peak = group.peak().value_or(0);
  run.maxResident = static_cast<size_t>(usage.ru_maxrss) * 1024;
  return run;
}

// Runs the probe with `operands` in `directory`, alone in `group`.
GroupRun runProbeInGroup(const MemoryCgroup& group, const std::string& directory,
                         const std::vector<std::string>& operands) {
  std::vector<std::string> argv = {"certificate_metrics", "-output", "out.prom"};
  argv.insert(argv.end(), operands.begin(), operands.end());
  return runInGroup(group, directory, PROBE_PATH, std::move(argv));
}

// Runs the launcher with `config` in `directory`, alone in `group`: it
// publishes out.prom there, with run/ as its run directory.
GroupRun runWatchInGroup(const MemoryCgroup& group, const std::string& directory, const std::string& config) {
  return runInGroup(group, directory, WATCH_PATH,
                    {"certificate_metrics_watch", "-c", config, "-o", "out.prom", "-d", "run"});
}

// A directory on tmpfs when there is one: its pages stay charged to the test
// that wrote them, where page cache of a disk file may be dropped and read
// back in by the probe, which would then be charged for it.
class TmpfsDirectory {
 public:
  TmpfsDirectory() {
    struct statfs info {};
    const bool tmpfs = statfs("/dev/shm", &info) == 0 && info.f_type == TMPFS_MAGIC;
    std::string pattern = tmpfs ? "/dev/shm/certificate_metrics_test.XXXXXX" : "/tmp/certificate_metrics_test.XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TmpfsDirectory() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TmpfsDirectory(const TmpfsDirectory&) = delete;
  TmpfsDirectory& operator=(const TmpfsDirectory&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Comment lines up to `size` bytes in all, then `certificate`.
std::string paddedBefore(const std::string& certificate, size_t size) {
  std::string text(size - certificate.size(), '#');
  for (size_t i = 63; i < text.size(); i += 64) text[i] = '\n';
  text.back() = '\n';
  return text + certificate;
}

// Skips when no memory cgroup can be made here.
class MemoryCgroupTest : public testing::Test {
 protected:
  void SetUp() override {
    if (kEmulated) GTEST_SKIP() << "under qemu-user the peak is the emulator's";
    if (!MemoryCgroup::create(kRunLimitBytes, why_)) GTEST_SKIP() << why_;
  }

  std::string why_;
};

TEST_F(MemoryCgroupTest, LargeFilesStayWithinTheShippedLimit) {
  TmpfsDirectory directory;
  ASSERT_FALSE(directory.path().empty());
  const std::string certificate = readFile(std::string(TESTDATA_DIR) + "/ec-p256.pem");
  ASSERT_FALSE(certificate.empty());
  const std::string good = directory.path() + "/good.pem";
  writeFile(good, certificate);

  std::string base64Block = "-----BEGIN CERTIFICATE-----\n";
  while (base64Block.size() < reading::kMaxCertificateFileBytes - 100) base64Block += std::string(64, 'Q') + "\n";
  base64Block += "-----END CERTIFICATE-----\n";

  struct Case {
    const char* name;
    std::string path;
    std::string contents;  // written to `path` unless it names a device
    int readable;
  };
  const Case cases[] = {
      {"under", directory.path() + "/under.pem", paddedBefore(certificate, reading::kMaxCertificateFileBytes - 1), 1},
      {"over", directory.path() + "/over.pem", paddedBefore(certificate, reading::kMaxCertificateFileBytes + 1), 0},
      {"zero", "/dev/zero", "", 0},
      {"base64", directory.path() + "/base64.pem", base64Block, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.contents.empty()) {
      writeFile(c.path, c.contents);
      ASSERT_EQ(std::filesystem::file_size(c.path), c.contents.size());
    }
    std::optional<MemoryCgroup> group = MemoryCgroup::create(kRunLimitBytes, why_);
    ASSERT_TRUE(group) << why_;
    const GroupRun run = runProbeInGroup(*group, directory.path(), {c.path, good});
    ASSERT_EQ(run.status, 0) << "137 is the OOM killer";
    const std::string text = readFile(directory.path() + "/out.prom");
    const std::string base = c.path.substr(c.path.rfind('/') + 1);
    EXPECT_NE(text.find("vostrel_certificate_readable{file=\"" + base + "\"} " + std::to_string(c.readable) + "\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("vostrel_certificate_readable{file=\"good.pem\"} 1\n"), std::string::npos) << text;
    if (!c.contents.empty()) std::filesystem::remove(c.path);

    if (kSanitized) continue;
    const size_t largestRead = std::min(c.contents.empty() ? reading::kMaxCertificateFileBytes : c.contents.size(),
                                        reading::kMaxCertificateFileBytes);
    EXPECT_GT(run.peak, 0u);
    EXPECT_LE(run.peak, largestRead + kSlackBytes + text.size()) << "peak in bytes";
    std::cout << "[ peak     ] " << c.name << ": " << run.peak / 1024 << " KiB\n";
  }
}

// The launcher reads kubeconfigs with a YAML parser: hostile files just under
// the read cap, each built to make the parser hold as much as it can, must
// cost no more than the file, the parser's bounded stretch twice (a value and
// the line breaks it folds) and the same slack.
TEST_F(MemoryCgroupTest, HostileKubeconfigsStayWithinTheShippedLimit) {
  TmpfsDirectory directory;
  ASSERT_FALSE(directory.path().empty());
  const size_t size = reading::kMaxCertificateFileBytes - 1;
  std::string many = "users:\n";
  while (many.size() < size - 64) many += "- user: {client-certificate-data: QUJD}\n";
  const struct {
    const char* name;
    std::string contents;
  } cases[] = {
      {"one value", "users: " + std::string(size - 7, 'x')},
      {"line breaks in a value", "a" + std::string(size - 1, '\n')},
      {"a comment", std::string("#") + std::string(size - 1, 'x')},
      {"nesting", "users: " + std::string(size - 7, '[')},
      {"many entries", many},
  };
  const std::string good = directory.path() + "/good.pem";
  writeFile(good, readFile(std::string(TESTDATA_DIR) + "/ec-p256.pem"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = directory.path() + "/hostile.conf";
    writeFile(path, c.contents);
    writeFile(directory.path() + "/watch.conf", "kubeconfig " + path + "\n" + good + "\n");
    std::optional<MemoryCgroup> group = MemoryCgroup::create(kRunLimitBytes, why_);
    ASSERT_TRUE(group) << why_;
    const GroupRun run = runWatchInGroup(*group, directory.path(), "watch.conf");
    ASSERT_EQ(run.status, 0) << "137 is the OOM killer";
    const std::string text = readFile(directory.path() + "/out.prom");
    EXPECT_NE(text.find("{file=\"hostile.conf\"} 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("{file=\"good.pem\"} 1\n"), std::string::npos) << text;
    std::filesystem::remove(path);

    if (kSanitized) continue;
    EXPECT_LE(run.peak, c.contents.size() + 2 * watch::kMaxKubeconfigStretchBytes + kSlackBytes) << "peak in bytes";
    std::cout << "[ peak     ] " << c.name << ": " << run.peak / 1024 << " KiB\n";
  }
}

// Kubeconfig user names far over the label's bound, one of 1 MiB and 200 of
// 64 KiB: each series' label is cut to 255 bytes and its lines to 1 KiB
// before any more is made of them, so that the run costs the file, its names
// read once and the parser's stretch twice (as above), not a copy of each
// name per label, message and line.
TEST_F(MemoryCgroupTest, LongKubeconfigNamesStayWithinTheShippedLimit) {
  TmpfsDirectory directory;
  ASSERT_FALSE(directory.path().empty());
  // Written a user at a time, so that the test's own heap stays small: a
  // child forked from it counts what it holds until the exec in its largest
  // resident set, which the test of 100,000 files measures.
  const auto writeUsers = [](const std::string& path, size_t count, size_t bytes) {
    std::ofstream out(path);
    out << "users:\n";
    const std::string name(bytes, 'n');
    for (size_t i = 0; i < count; ++i) {
      out << "- name: " << name << 1000 + i << "\n  user:\n    client-certificate: /nonexistent/client.pem\n";
    }
  };
  const struct {
    const char* name;
    size_t series;
    size_t nameBytes;
  } cases[] = {
      {"one name of 1 MiB", 1, size_t{1} << 20},
      {"200 names of 64 KiB", 200, size_t{64} << 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = directory.path() + "/names.conf";
    writeUsers(path, c.series, c.nameBytes);
    const size_t size = std::filesystem::file_size(path);
    writeFile(directory.path() + "/watch.conf", "kubeconfig " + path + "\n");
    std::optional<MemoryCgroup> group = MemoryCgroup::create(kRunLimitBytes, why_);
    ASSERT_TRUE(group) << why_;
    const GroupRun run = runWatchInGroup(*group, directory.path(), "watch.conf");
    ASSERT_EQ(run.status, 0) << "137 is the OOM killer";
    const std::string text = readFile(directory.path() + "/out.prom");
    size_t series = 0;
    const std::string start = "vostrel_certificate_readable{file=\"";
    for (size_t at = 0; (at = text.find(start, at)) != std::string::npos; ++series) {
      at += start.size();
      const size_t end = text.find("\"} 0\n", at);
      ASSERT_NE(end, std::string::npos) << text;
      EXPECT_EQ(text.substr(at, end - at), std::string(251, 'n') + std::to_string(1000 + series));
    }
    EXPECT_EQ(series, c.series);
    std::filesystem::remove(path);

    if (kSanitized) continue;
    EXPECT_LE(run.peak, 2 * size + 2 * watch::kMaxKubeconfigStretchBytes + kSlackBytes) << "peak in bytes";
    std::cout << "[ peak     ] " << c.name << ": " << run.peak / 1024 << " KiB\n";
  }
}

// Inputs within every cap that once took far more: a kubeconfig of 4,096
// users naming /dev/zero (each 16 MiB read, 64 GiB a run), a config of
// 700,000 lines (one kept entry each), and more kubeconfig series than a run
// publishes (past the run's bound the files left are left out). Each costs
// no more than its largest file and the slack, or, for the series, what
// they are bounded to.
TEST_F(MemoryCgroupTest, RunBudgetsStayWithinTheShippedLimit) {
  // What a series of a long name costs at most, beyond the file it came
  // from: its name cut, its label, the line that says so and its state.
  constexpr size_t kSeriesBytes = 4096;
  TmpfsDirectory directory;
  ASSERT_FALSE(directory.path().empty());
  const std::string& d = directory.path();
  const auto writeUsers = [](const std::string& path, size_t count, const std::string& nameTail,
                             const std::string& field) {
    std::ofstream out(path);
    out << "users:\n";
    for (size_t i = 0; i < count; ++i) out << "- name: u" << i << nameTail << "\n  user:\n    " << field << "\n";
  };
  writeUsers(d + "/zero.conf", 4096, "", "client-certificate: /dev/zero");
  {
    std::ofstream out(d + "/lines.watch");
    for (size_t i = 0; i < 700000; ++i) out << "/n" << i % 10 << "\n";
  }
  // 33 kubeconfigs of 4,096 series each, names of 300 bytes: the first
  // passes the bound on the series' names, and the others are left out.
  std::string seriesConfig;
  for (int i = 0; i < 33; ++i) {
    const std::string path = d + "/k" + std::to_string(100 + i) + ".conf";
    writeUsers(path, 4096, std::string(300, 'n'), "client-certificate-data: \"\"");
    seriesConfig += "kubeconfig " + path + "\n";
  }
  writeFile(d + "/series.watch", seriesConfig);
  writeFile(d + "/zero.watch", "kubeconfig " + d + "/zero.conf\n");
  const struct {
    const char* name;
    std::string config;
    int status;
    size_t series;  // in the textfile
    size_t largestFile;
  } cases[] = {
      {"/dev/zero named 4,096 times", d + "/zero.watch", 0, 4096,
       std::filesystem::file_size(d + "/zero.conf")},
      {"a config of 700,000 lines", d + "/lines.watch", 1, 0, std::filesystem::file_size(d + "/lines.watch")},
      {"more series than a run publishes", d + "/series.watch", 0, 4096,
       std::filesystem::file_size(d + "/k100.conf")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(d + "/out.prom");
    std::optional<MemoryCgroup> group = MemoryCgroup::create(kRunLimitBytes, why_);
    ASSERT_TRUE(group) << why_;
    const GroupRun run = runWatchInGroup(*group, d, c.config);
    ASSERT_EQ(run.status, c.status) << "137 is the OOM killer";
    const std::optional<std::string> text = readText(d + "/out.prom");
    if (c.status == 0) {
      ASSERT_TRUE(text);
      size_t series = 0;
      const std::string start = "\nvostrel_certificate_readable{file=\"";
      for (size_t at = 0; (at = text->find(start, at)) != std::string::npos; at += start.size()) ++series;
      EXPECT_EQ(series, c.series);
    } else {
      EXPECT_FALSE(text);
    }
    if (kSanitized) continue;
    std::cout << "[ peak     ] " << c.name << ": " << run.peak / 1024 << " KiB\n";
    EXPECT_LE(run.peak, c.largestFile + 2 * watch::kMaxKubeconfigStretchBytes + kSlackBytes + (text ? text->size() : 0) +
                            (c.series > 0 ? c.series * kSeriesBytes : 0))
        << "peak in bytes";
  }
}

// A PEM block labelled `label` of about `size` bytes of base64.
std::string pemBlock(const std::string& label, size_t size) {
  std::string text = "-----BEGIN " + label + "-----\n";
  while (text.size() < size - 100) text += std::string(64, 'M') + "\n";
  return text + "-----END " + label + "-----\n";
}

// Keystores just under the read cap, each built to make the PKCS#12 reader
// hold or walk as much as it can, and PEM PKCS#7 and CRL blocks of that
// size, decoded over their own text: each reads 0, costing no more than the
// file, the PKCS#12 reader's scratch budget (none for PEM) and the same
// slack.
TEST_F(MemoryCgroupTest, HostileKeystoresStayWithinTheShippedLimit) {
  TmpfsDirectory directory;
  ASSERT_FALSE(directory.path().empty());
  const size_t size = reading::kMaxCertificateFileBytes - 4096;
  const struct {
    const char* name;
    std::string contents;
  } cases[] = {
      {"bags", manyBagsPfx(size / 19)},
      {"nesting", nestedIndefiniteBer(size / 4)},
      {"a joined string over the scratch budget", chunkedAuthSafePfx(size)},
      {"a joined string within the scratch budget", chunkedAuthSafePfx(watch::sources::kMaxKeystoreScratchBytes - 4096)},
      {"a PEM PKCS#7 block", pemBlock("PKCS7", size)},
      {"a PEM CRL block", pemBlock("X509 CRL", size)},
  };
  const std::string good = directory.path() + "/good.pem";
  writeFile(good, readFile(std::string(TESTDATA_DIR) + "/ec-p256.pem"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LE(c.contents.size(), reading::kMaxCertificateFileBytes);
    const std::string path = directory.path() + "/hostile.p12";
    writeFile(path, c.contents);
    const std::string kind = c.name == std::string("a PEM PKCS#7 block") ? "pkcs7"
                             : c.name == std::string("a PEM CRL block")   ? "crl"
                                                                          : "pkcs12";
    writeFile(directory.path() + "/watch.conf", kind + " " + path + "\n" + good + "\n");
    std::optional<MemoryCgroup> group = MemoryCgroup::create(kRunLimitBytes, why_);
    ASSERT_TRUE(group) << why_;
    const GroupRun run = runWatchInGroup(*group, directory.path(), "watch.conf");
    ASSERT_EQ(run.status, 0) << "137 is the OOM killer";
    const std::string text = readFile(directory.path() + "/out.prom");
    EXPECT_NE(text.find("{file=\"hostile.p12\"} 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("{file=\"good.pem\"} 1\n"), std::string::npos) << text;
    std::filesystem::remove(path);
    std::filesystem::remove_all(directory.path() + "/run");

    if (kSanitized) continue;
    const size_t scratch = kind == "pkcs12" ? watch::sources::kMaxKeystoreScratchBytes : 0;
    EXPECT_LE(run.peak, c.contents.size() + scratch + kSlackBytes) << "peak in bytes";
    std::cout << "[ peak     ] " << c.name << ": " << run.peak / 1024 << " KiB\n";
  }
}

// The launcher over a large host's worth of certificates (100,000 files named
// cert.pem, each in a folder of its own, hard links to a few certificates on
// tmpfs) inside the shipped limit: every file published under its own label
// with its value, and the launcher itself within the largest file, 2 MiB and
// the textfile, which it never holds whole. The textfile goes to a disk, where
// the kernel may write back and drop its pages, as on a node.
TEST_F(MemoryCgroupTest, TheLauncherPublishesAHundredThousandFilesWithinTheShippedLimit) {
  ScratchDirectory output;
  struct statfs info {};
  ASSERT_EQ(statfs(output.path().c_str(), &info), 0);
  if (info.f_type == TMPFS_MAGIC) GTEST_SKIP() << output.path() << " is on tmpfs, whose pages the textfile would pin";

  TmpfsDirectory directory;
  ASSERT_FALSE(directory.path().empty());
  // Fewer under AddressSanitizer, which runs without the limit: only the values are checked there.
  const size_t files = kSanitized ? 3000 : 100000;
  std::vector<std::string> sources;
  for (const char* name : {"ec-p256.pem", "rsa-2048.pem", "ed25519.pem", "expired.pem"}) {
    sources.push_back(directory.path() + "/" + name);
    writeFile(sources.back(), readFile(std::string(TESTDATA_DIR) + "/" + name));
  }
  // Each source's value, as the probe reads it.
  std::vector<std::string> argv = {"certificate_metrics", "-output", output / "sources.prom"};
  argv.insert(argv.end(), sources.begin(), sources.end());
  std::optional<MemoryCgroup> unlimited = MemoryCgroup::create(0, why_);
  ASSERT_TRUE(unlimited) << why_;
  ASSERT_EQ(runInGroup(*unlimited, directory.path(), PROBE_PATH, argv).status, 0);
  unlimited.reset();
  const std::string sourceText = readFile(output / "sources.prom");
  // The two lines of each source's series, after the label.
  std::vector<std::string> readable;
  std::vector<std::string> notAfter;
  for (const std::string& source : sources) {
    const std::string base = source.substr(source.rfind('/') + 1);
    for (auto [name, values] : {std::pair{"readable", &readable}, std::pair{"not_after_seconds", &notAfter}}) {
      const std::string key = std::string(name) + "{file=\"" + base + "\"} ";
      const size_t at = sourceText.find(key);
      ASSERT_NE(at, std::string::npos) << sourceText;
      values->push_back(sourceText.substr(at + key.size(), sourceText.find('\n', at) - at - key.size()));
    }
  }

  const std::string tree = directory.path() + "/hosts";
  ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
  for (size_t i = 0; i < files; ++i) {
    const std::string folder = tree + "/host-" + std::to_string(i) + ".example.net";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(link(sources[i % sources.size()].c_str(), (folder + "/cert.pem").c_str()), 0);
  }

  std::optional<MemoryCgroup> group = MemoryCgroup::create(kRunLimitBytes, why_);
  ASSERT_TRUE(group) << why_;
  const GroupRun run = runInGroup(*group, output.path(), WATCH_PATH,
                                  {"certificate_metrics_watch", "-o", "out.prom", "-d", "run", tree + "/*/cert.pem"});
  ASSERT_EQ(run.status, 0) << "137 is the OOM killer";

  const std::string text = readFile(output / "out.prom");
  size_t published = 0;
  for (auto [name, values] : {std::pair{"readable", &readable}, std::pair{"not_after_seconds", &notAfter}}) {
    const std::string start = "vostrel_certificate_" + std::string(name) + "{file=\"host-";
    for (size_t at = 0; (at = text.find(start, at)) != std::string::npos;) {
      const size_t end = text.find('\n', at);
      const std::string_view line(text.data() + at + start.size(), end - at - start.size());
      const size_t i = std::stoul(std::string(line.substr(0, line.find('.'))));
      ASSERT_LT(i, files);
      EXPECT_EQ(line, std::to_string(i) + ".example.net:cert.pem\"} " + (*values)[i % values->size()]);
      ++published;
      at = end;
    }
  }
  EXPECT_EQ(published, 2 * files);
  // And the launcher's own families, one sample a file each.
  for (const std::string family : {"not_before_seconds", "info"}) {
    const std::string start = "\nvostrel_certificate_" + family + "{file=\"host-";
    size_t samples = 0;
    for (size_t at = 0; (at = text.find(start, at)) != std::string::npos; at += start.size()) ++samples;
    EXPECT_EQ(samples, files) << family;
  }

  if (kSanitized) return;
  const size_t largest = std::filesystem::file_size(sources[1]);
  EXPECT_LE(run.maxResident, largest + kSlackBytes + text.size()) << "resident bytes";
  std::cout << "[ peak     ] " << files << " files: " << run.maxResident / 1024 << " KiB resident, "
            << run.peak / 1024 << " KiB with the page cache charged to the group, textfile " << text.size() / 1024
            << " KiB\n";
}

}  // namespace
