/*
 * Reads an argument vector front to back in one pass, taking options until the first operand, a
 * "--", a help request or an error. Help and errors return at once, so later arguments are not
 * looked at. The output and operands refer to the caller's arguments, which must outlive the
 * result; only an error message is copied.
 */
#include "probe/command_line.h"

namespace probe {

namespace {

constexpr std::string_view kOutputName = "output";

CommandLine fail(std::string_view message, std::string_view subject) {
  CommandLine commandLine;
  commandLine.outcome = CommandLineOutcome::kError;
  commandLine.message.append(message).append(subject);
  return commandLine;
}

}  // namespace

CommandLine parseCommandLine(std::span<const char* const> arguments) {
  CommandLine commandLine;
  size_t next = 0;
  while (next < arguments.size()) {
    std::string_view argument = arguments[next];
    // Anything shorter than "-x" or not starting with "-" is the first operand.
    if (argument.size() < 2 || argument[0] != '-') break;
    ++next;
    // The index has already moved past this "--", so it is not among the operands; a second one
    // would be.
    if (argument == "--") break;

    // One dash or two mean the same: "--output=a=b=" gives "output=a=b=", split at its first "="
    // into "output" and "a=b=".
    std::string_view text = argument.substr(argument[1] == '-' ? 2 : 1);
    if (text.empty() || text[0] == '-' || text[0] == '=') {
      return fail("bad flag syntax: ", argument);
    }
    std::string_view name = text;
    std::string_view value;
    bool hasValue = false;
    if (size_t equals = text.find('='); equals != std::string_view::npos) {
      name = text.substr(0, equals);
      value = text.substr(equals + 1);
      hasValue = true;
    }

    if (name == kOutputName) {
      if (!hasValue) {
        // The next argument is the value whatever it looks like.
        if (next == arguments.size()) return fail("flag needs an argument: -", name);
        value = arguments[next++];
      }
      // A repeated option replaces the earlier value.
      commandLine.output = value;
    } else if (name == "help" || name == "h") {
      commandLine.outcome = CommandLineOutcome::kHelp;
      return commandLine;
    } else {
      return fail("flag provided but not defined: -", name);
    }
  }
  commandLine.operands.assign(arguments.begin() + static_cast<std::ptrdiff_t>(next), arguments.end());
  return commandLine;
}

std::string usageText(std::string_view program) {
  std::string text = "Usage of ";
  text.append(program);
  text.append(":\n  -output string\n    \tatomic node-exporter textfile path\n");
  return text;
}

}  // namespace probe
