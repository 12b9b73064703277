#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace probe {

enum class CommandLineOutcome { kRun, kHelp, kError };

// What the command line asks for. `output` and `operands` point into the
// argument vector; `output` is empty unless the option was given a value.
struct CommandLine {
  CommandLineOutcome outcome = CommandLineOutcome::kRun;
  std::string_view output;
  std::vector<const char*> operands;
  std::string message;  // the error, without its line feed
};

// Examines `arguments`, the argument vector after the program's own name.
[[nodiscard]] CommandLine parseCommandLine(std::span<const char* const> arguments);

// The usage text, headed with `program` exactly as invoked.
std::string usageText(std::string_view program);

}  // namespace probe
