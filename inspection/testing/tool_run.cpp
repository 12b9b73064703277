/*
 * Runs an external program to its end while collecting what it prints, and copies whole files to
 * and from byte vectors. runTool forks, joins the child to two pipes and drains both before it
 * reaps the child. mustRun builds on it and aborts the process when the status is not 0.
 */
#include "inspection/testing/tool_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace tooltest {

ToolRun runTool(const std::vector<std::string>& argv) {
  ToolRun run;
  int out[2];
  int err[2];
  // Close-on-exec keeps the original pipe ends out of the tool; the copies dup2 puts on 1 and 2
  // lose the flag and survive the exec.
  if (pipe2(out, O_CLOEXEC) != 0) return run;
  if (pipe2(err, O_CLOEXEC) != 0) return run;
  const pid_t child = fork();
  if (child == 0) {
    const int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    std::vector<char*> pointers;
    for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
    pointers.push_back(nullptr);
    execvp(pointers[0], pointers.data());
    // Reached only when execvp fails; _exit leaves the stdio buffers copied by fork unflushed.
    _exit(127);
  }
  // While the parent holds a write end, its reads meet no end of file and the loop below would not
  // finish.
  close(out[1]);
  close(err[1]);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.output, &run.errors};
  int open = 2;
  // Both pipes are drained together, since a tool blocked on one full pipe could not go on to
  // close the other.
  while (open > 0 && poll(fds, 2, -1) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(got));
      } else {
        close(fds[i].fd);
        // poll skips negative descriptors.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  // A tool ended by a signal keeps the initial -1.
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

std::string mustRun(const std::vector<std::string>& argv) {
  ToolRun run = runTool(argv);
  if (run.status != 0) {
    // Only the tool and its command: the rest may hold a test passphrase.
    std::string line = argv[0] + (argv.size() > 1 ? " " + argv[1] : std::string());
    std::fprintf(stderr, "fixture tool failed (%d): %s\n%s\n", run.status, line.c_str(), run.errors.c_str());
    std::abort();
  }
  return run.output;
}

std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace tooltest
