#pragma once

// Runs the real tools (openssl, keytool, java) that make and read the
// fixtures of the container readers' tests.

#include <cstdint>
#include <string>
#include <vector>

namespace tooltest {

struct ToolRun {
  int status = -1;     // the exit status, -1 when the tool could not run
  std::string output;  // what it wrote to its standard output
  std::string errors;  // and to its standard error
};

// Runs argv[0] found in the PATH with stdin from /dev/null.
ToolRun runTool(const std::vector<std::string>& argv);

// Runs it and stops the test binary with its errors when it fails: the
// fixture cannot be made, so no test of it means anything.
std::string mustRun(const std::vector<std::string>& argv);

std::vector<uint8_t> readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace tooltest
