// An endless stream given as a certificate file: reading stops at the cap, the
// stream reads as (0, 0), the run goes on and publishes, and the process's
// peak memory stays within the cap plus 2 MiB plus the textfile.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "inspection/reading/file_reader.h"
#include "tests/probe_process.h"
#include "tests/scratch_directory.h"

namespace {

struct MeasuredRun {
  int status = -1;
  long peakKibibytes = 0;
};

// Runs the probe with `argv` in `directory`, standard output and error going
// to the file `stdio` there, and reports its peak resident memory.
MeasuredRun runMeasured(const std::vector<std::string>& argv, const std::string& directory) {
  std::vector<char*> pointers;
  for (const std::string& argument : argv) pointers.push_back(const_cast<char*>(argument.c_str()));
  pointers.push_back(nullptr);
  // AddressSanitizer would otherwise keep every freed buffer resident for a
  // while, which counts against the peak but is not the probe's doing.
  std::string sanitizerOptions = "quarantine_size_mb=0";
  if (const char* options = getenv("ASAN_OPTIONS")) sanitizerOptions = std::string(options) + ":" + sanitizerOptions;
  MeasuredRun run;
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(directory.c_str()) != 0 || setenv("ASAN_OPTIONS", sanitizerOptions.c_str(), 1) != 0) _exit(125);
    const int stdio = open("stdio", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (stdio < 0 || dup2(stdio, STDOUT_FILENO) < 0 || dup2(stdio, STDERR_FILENO) < 0) _exit(125);
    execv(PROBE_PATH, pointers.data());
    _exit(127);
  }
  if (child < 0) return run;
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.peakKibibytes = usage.ru_maxrss;
  return run;
}

TEST(ResourceTest, EndlessStreamReadsAsUnreadableAndTheRunPublishes) {
  if (kEmulated) GTEST_SKIP() << "under qemu-user the resident peak is the emulator's";
  ScratchDirectory scratch;
  const std::string testdata = TESTDATA_DIR;
  const MeasuredRun run = runMeasured(
      {"certificate_metrics", "-output", "out.prom", "/dev/zero", testdata + "/ec-p256.pem"},
      scratch.path());

  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(readFile(scratch / "stdio"), "");
  const std::string text = readFile(scratch / "out.prom");
  const size_t firstLine = text.find('\n') + 1;
  EXPECT_EQ(text.substr(firstLine),
            "vostrel_certificate_readable{file=\"zero\"} 0\n"
            "vostrel_certificate_not_after_seconds{file=\"zero\"} 0\n"
            "vostrel_certificate_readable{file=\"ec-p256.pem\"} 1\n"
            "vostrel_certificate_not_after_seconds{file=\"ec-p256.pem\"} 1935403200\n");

  // Under AddressSanitizer the runtime's shadow memory and allocator count
  // too; they belong to no shipped build, so the bound is left to the
  // release build there.
#if defined(__SANITIZE_ADDRESS__)
  return;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return;
#endif
#endif
  const long boundKibibytes =
      static_cast<long>((reading::kMaxCertificateFileBytes + (size_t{2} << 20) + text.size()) >> 10);
  EXPECT_LT(run.peakKibibytes, boundKibibytes) << "peak resident memory in KiB";
}

}  // namespace
