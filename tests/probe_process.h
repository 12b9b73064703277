#pragma once

#include <string>
#include <vector>

#include "tests/scratch_directory.h"

// What a finished child process left behind.
struct ProcessResult {
  int status = -1;  // exit status, or 128 + signal number if it was killed
  std::string standardOutput;
  std::string standardError;
};

// A child started and not yet waited for.
struct StartedProcess {
  int pid = -1;
  int standardOutput = -1;
  int standardError = -1;
};

// Who a child runs as: this process's user, or another (as root only).
inline constexpr int kSameUser = -1;

// Whether the programs run under an emulator (a cross build's tests), which
// cannot start a program with no argv[0].
#ifdef TEST_EMULATOR
inline constexpr bool kEmulated = true;
#else
inline constexpr bool kEmulated = false;
#endif

// Starts `program` with exactly `argv` (argv[0] included; an empty vector
// passes none at all, but for kEmulated) in `directory`, under umask 022, as `user` (with that
// number as its group too, and no supplementary groups) unless kSameUser.
StartedProcess startProcess(const std::string& program, const std::vector<std::string>& argv,
                            const std::string& directory, int user = kSameUser);

// Waits for a started child and collects what it left.
ProcessResult waitForProcess(const StartedProcess& process);

// Both of the above.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& argv,
                         const std::string& directory, int user = kSameUser);

// The two lines of one file under `label`, quoted as the probe quotes it.
std::string fileLines(const std::string& label, int good, long long expires);
// Every byte of a textfile but its timestamp line.
std::string withoutTimestamp(const std::string& text);

void copyFile(const std::string& from, const std::string& to);
// A FIFO at `path` with a writer that this process holds open and never
// writes to; returns the writer, or -1.
int fifoWithIdleWriter(const std::string& path);
