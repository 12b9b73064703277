/*
 * Checks the parser against a table of argument vectors, and the usage text against exact strings.
 * Each row goes through one loop that compares the outcome and message, and the output and
 * operands only when the row expects a run. The rows cover option values, where the options end,
 * help and errors.
 */
#include "probe/command_line.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace probe {

namespace {

// One row: the arguments without the program's name, then the expected result. The expected texts
// are strings of their own, so that comparisons go by content and not by address.
struct Case {
  std::vector<const char*> arguments;
  CommandLineOutcome outcome;
  std::string output;
  std::vector<std::string> operands;
  std::string message;
};

TEST(CommandLineTest, ParsesArguments) {
  using enum CommandLineOutcome;
  // A row traced: for "-output", "first", "-output=second", "a.pem" the parser takes "first" as
  // the value and moves to index 2, replaces it with "second" and stops at index 3, which leaves
  // one operand.
  const Case cases[] = {
      {{}, kRun, "", {}, ""},
      {{"-output", "out.prom", "a.pem", "b.pem"}, kRun, "out.prom", {"a.pem", "b.pem"}, ""},
      {{"--output", "out.prom", "a.pem"}, kRun, "out.prom", {"a.pem"}, ""},
      {{"-output=out.prom", "a.pem"}, kRun, "out.prom", {"a.pem"}, ""},
      {{"--output=a=b=", "a.pem"}, kRun, "a=b=", {"a.pem"}, ""},
      {{"-output=", "a.pem"}, kRun, "", {"a.pem"}, ""},
      // The value is the next argument whatever it looks like.
      {{"-output", "-h", "a.pem"}, kRun, "-h", {"a.pem"}, ""},
      {{"-output", "--", "a.pem"}, kRun, "--", {"a.pem"}, ""},
      {{"-output", "", "a.pem"}, kRun, "", {"a.pem"}, ""},
      {{"-output", "first", "-output=second", "a.pem"}, kRun, "second", {"a.pem"}, ""},
      // Operands: the first argument that is not an option, and all after it.
      {{"a.pem", "-output", "out", "-h"}, kRun, "", {"a.pem", "-output", "out", "-h"}, ""},
      {{"-output", "out", "", "-x"}, kRun, "out", {"", "-x"}, ""},
      {{"-output", "out", "-", "-h"}, kRun, "out", {"-", "-h"}, ""},
      {{"--", "-output", "out", "a.pem"}, kRun, "", {"-output", "out", "a.pem"}, ""},
      {{"-output", "out", "--", "--", "-a"}, kRun, "out", {"--", "-a"}, ""},
      // Help, whatever its spelling or value.
      {{"-h"}, kHelp, "", {}, ""},
      {{"--h", "a.pem"}, kHelp, "", {}, ""},
      {{"-help"}, kHelp, "", {}, ""},
      {{"--help=yes"}, kHelp, "", {}, ""},
      {{"-h="}, kHelp, "", {}, ""},
      {{"-output", "out", "-h", "a.pem"}, kHelp, "", {}, ""},
      {{"-h", "-x"}, kHelp, "", {}, ""},
      {{"-h", "---x"}, kHelp, "", {}, ""},
      // Errors; the first one ends the examination.
      {{"-output"}, kError, "", {}, "flag needs an argument: -output"},
      {{"-output=out", "--output"}, kError, "", {}, "flag needs an argument: -output"},
      {{"-x"}, kError, "", {}, "flag provided but not defined: -x"},
      {{"--x=1=2", "a.pem"}, kError, "", {}, "flag provided but not defined: -x"},
      {{"-Output", "out", "a.pem"}, kError, "", {}, "flag provided but not defined: -Output"},
      {{"-out", "out", "a.pem"}, kError, "", {}, "flag provided but not defined: -out"},
      {{"-outputs", "out", "a.pem"}, kError, "", {}, "flag provided but not defined: -outputs"},
      {{"-Help"}, kError, "", {}, "flag provided but not defined: -Help"},
      {{"-output", "out", "-x", "a.pem"}, kError, "", {}, "flag provided but not defined: -x"},
      {{"-x", "-h"}, kError, "", {}, "flag provided but not defined: -x"},
      {{"-x", "-y"}, kError, "", {}, "flag provided but not defined: -x"},
      {{"---output", "out"}, kError, "", {}, "bad flag syntax: ---output"},
      {{"-=out", "a.pem"}, kError, "", {}, "bad flag syntax: -=out"},
      {{"--=", "a.pem"}, kError, "", {}, "bad flag syntax: --="},
      {{"---", "-h"}, kError, "", {}, "bad flag syntax: ---"},
      {{"-\xff=\x01"}, kError, "", {}, "flag provided but not defined: -\xff"},
  };
  for (const Case& c : cases) {
    std::string trace;
    // The brackets keep an empty argument visible in a failure's trace, as "[]".
    for (const char* argument : c.arguments) trace.append(" [").append(argument).append("]");
    SCOPED_TRACE(trace);
    const CommandLine commandLine = parseCommandLine(c.arguments);
    EXPECT_EQ(commandLine.outcome, c.outcome);
    EXPECT_EQ(commandLine.message, c.message);
    // Help and error rows hold an empty output and no operands, which are not compared. The row
    // "-output", "out", "-h", "a.pem" needs this: the parser returns help with the output already
    // set to "out", while the row says "".
    if (c.outcome != kRun) continue;
    EXPECT_EQ(commandLine.output, c.output);
    // The parser gives pointers, and comparing those would compare addresses; strings built from
    // them compare the text.
    EXPECT_EQ(std::vector<std::string>(commandLine.operands.begin(), commandLine.operands.end()),
              c.operands);
  }
}

TEST(CommandLineTest, UsageNamesTheProgramAsInvoked) {
  EXPECT_EQ(usageText("./build/certificate_metrics"),
            "Usage of ./build/certificate_metrics:\n"
            "  -output string\n"
            "    \tatomic node-exporter textfile path\n");
  // An empty program name is no special case: the heading keeps its space and colon around
  // nothing.
  EXPECT_EQ(usageText(""), "Usage of :\n  -output string\n    \tatomic node-exporter textfile path\n");
}

}  // namespace

}  // namespace probe
