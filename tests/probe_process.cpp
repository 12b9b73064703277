#include "tests/probe_process.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "metrics/quote.h"

namespace {

#ifdef TEST_EMULATOR
// Where a child keeps the program open for the emulator: above the standard
// three and anything the test binary holds at start.
constexpr int kEmulatedExecutableDescriptor = 100;
#endif

// Takes over `fd` and closes it. The child wrote through a duplicate that shares the file offset,
// so without the seek reading would start at the end of its output.
std::string readDescriptor(int fd) {
  std::string text;
  char chunk[4096];
  lseek(fd, 0, SEEK_SET);
  for (;;) {
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(chunk, static_cast<size_t>(got));
  }
  close(fd);
  return text;
}

}  // namespace

StartedProcess startProcess(const std::string& program, const std::vector<std::string>& argv,
                            const std::string& directory, int user) {
#ifdef TEST_EMULATOR
  // Cross-built: the program runs under the emulator, which takes it by
  // path (the descriptor opened below, left open across exec) and is told
  // the argv[0] to give it. An empty argv cannot be given so.
  const std::vector<std::string> given = argv;
  const std::string executablePath = "/proc/self/fd/" + std::to_string(kEmulatedExecutableDescriptor);
  std::vector<std::string> emulated = {TEST_EMULATOR, "-0", given.empty() ? program : given[0], executablePath};
  if (!given.empty()) emulated.insert(emulated.end(), given.begin() + 1, given.end());
  const std::vector<std::string>& arguments = emulated;
#else
  const std::vector<std::string>& arguments = argv;
#endif
  std::vector<char*> pointers;
  for (const std::string& argument : arguments) pointers.push_back(const_cast<char*>(argument.c_str()));
  pointers.push_back(nullptr);
  StartedProcess process;
  process.standardOutput = memfd_create("stdout", MFD_CLOEXEC);
  process.standardError = memfd_create("stderr", MFD_CLOEXEC);
  if (process.standardOutput < 0 || process.standardError < 0) return process;

  const pid_t child = fork();
  if (child == 0) {
    if (dup2(process.standardOutput, STDOUT_FILENO) < 0 || dup2(process.standardError, STDERR_FILENO) < 0 ||
        chdir(directory.c_str()) != 0) {
      _exit(125);
    }
    // Opened before dropping to another user, who may run the program but
    // not reach it: a build tree in a clone under /root or a private /tmp
    // directory.
    const int executable = open(program.c_str(), O_PATH | O_CLOEXEC);
    if (user != kSameUser) {
      const auto id = static_cast<uid_t>(user);
      if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0) _exit(125);
    }
    umask(022);
#ifdef TEST_EMULATOR
    if (executable >= 0 && dup2(executable, kEmulatedExecutableDescriptor) >= 0) {
      const int emulator = open(TEST_EMULATOR, O_PATH | O_CLOEXEC);
      if (emulator >= 0) fexecve(emulator, pointers.data(), environ);
    }
#else
    if (executable >= 0) fexecve(executable, pointers.data(), environ);
#endif
    _exit(127);
  }
  process.pid = child;
  return process;
}

ProcessResult waitForProcess(const StartedProcess& process) {
  ProcessResult result;
  int status = 0;
  if (process.pid > 0) {
    while (waitpid(process.pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Death by a signal is reported as a shell does it: SIGKILL, 9, gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  if (process.standardOutput >= 0) result.standardOutput = readDescriptor(process.standardOutput);
  if (process.standardError >= 0) result.standardError = readDescriptor(process.standardError);
  return result;
}

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& argv,
                         const std::string& directory, int user) {
  return waitForProcess(startProcess(program, argv, directory, user));
}

std::string fileLines(const std::string& label, int good, long long expires) {
  const std::string quoted = metrics::quoteLabelValue(label);
  return "vostrel_certificate_readable{file=" + quoted + "} " + std::to_string(good) + "\n" +
         "vostrel_certificate_not_after_seconds{file=" + quoted + "} " + std::to_string(expires) + "\n";
}

std::string withoutTimestamp(const std::string& text) {
  EXPECT_EQ(text.rfind("vostrel_certificate_probe_timestamp_seconds ", 0), 0u) << text;
  return text.substr(text.find('\n') + 1);
}

void copyFile(const std::string& from, const std::string& to) { writeFile(to, readFile(from)); }

// Returns the writing end, which the caller must keep open: while it is, a reader waits for data
// instead of seeing the end of the file. Gives -1 on failure.
int fifoWithIdleWriter(const std::string& path) {
  if (mkfifo(path.c_str(), 0600) != 0) return -1;
  // A reader held for a moment lets the writer open without waiting.
  const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (reader < 0) return -1;
  const int writer = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  close(reader);
  return writer;
}
