#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/probe_process.h"

namespace {

constexpr char kStrace[] = "/usr/bin/strace";

// The traced calls of the run, without strace's process id prefix.
std::vector<std::string> tracedCalls(const std::string& trace) {
  std::vector<std::string> calls;
  std::istringstream lines(trace);
  const std::regex pid(R"(^\d+ +)");
  for (std::string line; std::getline(lines, line);) calls.push_back(std::regex_replace(line, pid, ""));
  return calls;
}

size_t find(const std::vector<std::string>& calls, const std::regex& pattern, size_t from = 0) {
  for (size_t i = from; i < calls.size(); ++i) {
    if (std::regex_search(calls[i], pattern)) return i;
  }
  return calls.size();
}

// The textfile is written through the temporary file by exactly these calls,
// in this order, only after every certificate file has been read, with nothing
// flushed to disk and nothing run after the rename. The temporary is checked
// to be a regular file before the first byte goes to it; a regular
// certificate file is opened non-blocking and read without any wait.
TEST(SystemCallsTest, PublicationCallsTheirFlagsAndOrder) {
  if (access(kStrace, X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  if (kEmulated) GTEST_SKIP() << "under qemu-user strace sees the emulator's system calls";
  ScratchDirectory scratch;
  const std::string certificate = std::string(TESTDATA_DIR) + "/ec-p256.pem";
  const ProcessResult run = runProcess(
      kStrace,
      {"strace", "-f", "-o", "trace.txt", "-e",
       "trace=open,openat,write,close,lstat,fstat,newfstatat,renameat,renameat2,fsync,fdatasync,exit_group,"
       "poll,ppoll,fcntl",
       PROBE_PATH, "-output", "out.prom", certificate, "missing.pem"},
      scratch.path());
  ASSERT_EQ(run.status, 0) << run.standardError;
  const std::vector<std::string> calls = tracedCalls(readFile(scratch / "trace.txt"));
  SCOPED_TRACE(readFile(scratch / "trace.txt"));

  const std::regex temporaryOpen(R"(^openat\(AT_FDCWD, "out\.prom\.tmp", )"
                                 R"(O_WRONLY\|O_CREAT\|O_TRUNC\|O_NONBLOCK\|O_NOFOLLOW\|O_CLOEXEC, 0644\) = (\d+)$)");
  const size_t open = find(calls, temporaryOpen);
  ASSERT_LT(open, calls.size());
  std::smatch match;
  ASSERT_TRUE(std::regex_search(calls[open], match, temporaryOpen));
  // The test runner may leave descriptors open, so the number varies.
  const std::string fd = match[1];
  ASSERT_LT(open + 1, calls.size());
  const std::regex fstatTemporary("^(fstat\\(" + fd + ", .*|newfstatat\\(" + fd + R"(, "", .*AT_EMPTY_PATH)\) += 0$)");
  EXPECT_TRUE(std::regex_search(calls[open + 1], fstatTemporary)) << calls[open + 1];
  size_t next = open + 2;
  while (next < calls.size() && std::regex_search(calls[next], std::regex("^write\\(" + fd + ", "))) ++next;
  EXPECT_GT(next, open + 2) << "no write to the temporary file";
  ASSERT_LT(next + 3, calls.size());
  EXPECT_TRUE(std::regex_search(calls[next], std::regex("^close\\(" + fd + "\\) += 0$"))) << calls[next];
  const std::regex lstatOutput(R"(^(newfstatat\(AT_FDCWD, "out\.prom", .*, AT_SYMLINK_NOFOLLOW\)|)"
                               R"(lstat\("out\.prom", .*\)) = -1 ENOENT)");
  EXPECT_TRUE(std::regex_search(calls[next + 1], lstatOutput)) << calls[next + 1];
  const std::regex renameTemporary(
      R"(^renameat2?\(AT_FDCWD, "out\.prom\.tmp", AT_FDCWD, "out\.prom"(, 0)?\) += 0$)");
  EXPECT_TRUE(std::regex_search(calls[next + 2], renameTemporary)) << calls[next + 2];
  EXPECT_TRUE(std::regex_search(calls[next + 3], std::regex(R"(^exit_group\(0\))"))) << calls[next + 3];

  const std::string escaped = std::regex_replace(certificate, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
  const std::regex certificateOpen("^open(at)?\\((AT_FDCWD, )?\"(" + escaped + "|missing\\.pem)\", .*O_NONBLOCK");
  size_t opens = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    if (std::regex_search(calls[i], certificateOpen)) {
      ++opens;
      EXPECT_LT(i, open) << calls[i];
    }
  }
  EXPECT_EQ(opens, 2u);
  EXPECT_EQ(find(calls, std::regex(R"(^f(data)?sync\()")), calls.size());
  EXPECT_EQ(find(calls, std::regex(R"(^(p?poll|fcntl)\()")), calls.size());
  EXPECT_EQ(find(calls, std::regex(R"(^write\([12], )")), calls.size());
}

// A regular file is read by one read when that brings its whole size, a
// large one too, asked for at once; a file whose size says nothing (/proc) is
// read on to its end.
TEST(SystemCallsTest, OneReadWhereTheSizeSaysItIsTheWholeFile) {
  if (access(kStrace, X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  if (kEmulated) GTEST_SKIP() << "under qemu-user strace sees the emulator's system calls";
  ScratchDirectory scratch;
  const std::string certificate = std::string(TESTDATA_DIR) + "/ec-p256.pem";
  writeFile(scratch / "large.pem", std::string((size_t{5} << 20) + 3, 'x'));
  const struct {
    std::string path;
    size_t reads;  // at least, with the one that sees the end
  } cases[] = {{certificate, 1}, {scratch / "large.pem", 1}, {"/proc/self/status", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const ProcessResult run = runProcess(kStrace,
                                         {"strace", "-f", "-o", "trace.txt", "-e", "trace=openat,read,close", PROBE_PATH,
                                          "-output", "out.prom", c.path},
                                         scratch.path());
    ASSERT_EQ(run.status, 0) << run.standardError;
    const std::vector<std::string> calls = tracedCalls(readFile(scratch / "trace.txt"));
    std::smatch match;
    std::string fd;
    size_t opened = 0;
    for (size_t i = 0; i < calls.size() && fd.empty(); ++i) {
      if (std::regex_search(calls[i], match, std::regex("^openat\\(AT_FDCWD, \"" + c.path + "\", .*\\) = (\\d+)$"))) {
        fd = match[1];
        opened = i;
      }
    }
    ASSERT_FALSE(fd.empty()) << readFile(scratch / "trace.txt");
    // The reads of that descriptor until it is closed.
    size_t reads = 0;
    bool end = false;
    for (size_t i = opened + 1; i < calls.size() && !calls[i].starts_with("close(" + fd + ")"); ++i) {
      if (!calls[i].starts_with("read(" + fd + ", ")) continue;
      ++reads;
      end = calls[i].ends_with(" = 0");
    }
    if (c.reads == 1) {
      EXPECT_EQ(reads, 1u) << readFile(scratch / "trace.txt");
    } else {
      EXPECT_GE(reads, c.reads);
      EXPECT_TRUE(end) << "read to its end";
    }
  }
}

}  // namespace
