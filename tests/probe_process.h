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

// Runs `program` with exactly `argv` (argv[0] included; an empty vector passes
// none at all) in `directory`, under umask 022, and waits for it.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& argv,
                         const std::string& directory);
