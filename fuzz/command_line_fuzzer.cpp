// The input, split at NUL bytes, is an argument vector. The option parser must
// reach the outcome a plain walk through the option rules reaches, with the
// operands a suffix of the vector and the output path a piece of one argument.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "probe/command_line.h"

namespace {

using probe::CommandLine;
using probe::CommandLineOutcome;
using probe::parseCommandLine;
using probe::usageText;

struct Expected {
  CommandLineOutcome outcome = CommandLineOutcome::kRun;
  std::string_view output;
  size_t firstOperand = 0;
  std::string message;
};

Expected error(std::string message) { return {CommandLineOutcome::kError, {}, 0, std::move(message)}; }

Expected walk(std::span<const char* const> arguments) {
  Expected expected;
  size_t i = 0;
  for (; i < arguments.size(); ++i) {
    std::string_view argument = arguments[i];
    if (argument.size() < 2 || argument[0] != '-') break;
    if (argument == "--") {
      ++i;
      break;
    }
    std::string_view text = argument.substr(argument.starts_with("--") ? 2 : 1);
    if (text.empty() || text[0] == '-' || text[0] == '=') {
      return error("bad flag syntax: " + std::string(argument));
    }
    size_t equals = text.find('=');
    std::string_view name = text.substr(0, equals);
    if (name == "help" || name == "h") return {CommandLineOutcome::kHelp, {}, 0, {}};
    if (name != "output") return error("flag provided but not defined: -" + std::string(name));
    if (equals != std::string_view::npos) {
      expected.output = text.substr(equals + 1);
    } else if (i + 1 == arguments.size()) {
      return error("flag needs an argument: -output");
    } else {
      expected.output = arguments[++i];
    }
  }
  expected.firstOperand = i;
  return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Each piece keeps its own terminating NUL; the last one gets one here.
  std::string buffer(reinterpret_cast<const char*>(data), size);
  std::vector<const char*> argv;
  for (size_t start = 0; start <= buffer.size();) {
    argv.push_back(buffer.c_str() + start);
    size_t nul = buffer.find('\0', start);
    if (nul == std::string::npos) break;
    start = nul + 1;
  }
  std::span<const char* const> arguments = std::span<const char* const>(argv).subspan(1);

  CommandLine got = parseCommandLine(arguments);
  Expected expected = walk(arguments);
  FUZZ_CHECK(got.outcome == expected.outcome);
  switch (got.outcome) {
    case CommandLineOutcome::kRun: {
      FUZZ_CHECK(got.message.empty());
      FUZZ_CHECK(got.operands.size() == arguments.size() - expected.firstOperand);
      for (size_t i = 0; i < got.operands.size(); ++i) {
        FUZZ_CHECK(got.operands[i] == arguments[expected.firstOperand + i]);
      }
      // The value is a view of the argument it came from, not a copy.
      FUZZ_CHECK(got.output.size() == expected.output.size());
      FUZZ_CHECK(got.output.empty() || got.output.data() == expected.output.data());
      break;
    }
    case CommandLineOutcome::kHelp:
      break;
    case CommandLineOutcome::kError:
      FUZZ_CHECK(got.message == expected.message);
      break;
    default:
      FUZZ_CHECK(false && "no such outcome");
  }

  std::string_view program = argv[0];
  std::string usage = "Usage of ";
  usage.append(program);
  usage.append(":\n  -output string\n    \tatomic node-exporter textfile path\n");
  FUZZ_CHECK(usageText(program) == usage);
  return 0;
}
