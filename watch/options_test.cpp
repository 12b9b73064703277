/*
 * Runs the command-line parser over a table of argument vectors and compares what comes back as
 * text. A parse that should run is flattened by describe into one line, so a single string
 * comparison covers the paths, the numbers and the operands together. A parse that should fail is
 * compared by its message, and one that asks for help or the version by its outcome alone. A
 * second test holds the usage text to its synopsis and to one entry per option.
 */
#include "watch/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace watch {

namespace {

// One row: the arguments stand without the program's name, and a null runtimeDirectory means the
// variable is unset. For kHelp and kVersion `expected` is not compared, so those rows leave it
// empty.
struct OptionsCase {
  std::vector<const char*> arguments;
  const char* runtimeDirectory;
  OptionsOutcome outcome;
  std::string expected;  // the options as described below, or the message
};

// Writes the fields in a fixed order, whatever order the arguments had. With "-m 1 -- --" the
// result is the three default paths, then " m=1 [--]".
std::string describe(const WatchOptions& options) {
  // The "!" shows configGiven, which the path alone could not: naming the default path with -c
  // would otherwise read the same as leaving -c out.
  std::string text = "c=" + std::string(options.config) + (options.configGiven ? "!" : "") +
                     " o=" + std::string(options.textfile) + " d=" + std::string(options.runDirectory);
  // An unset number leaves no trace, so the rows that expect plain defaults also prove that
  // neither -m nor -i was filled in.
  if (options.minElements) text += " m=" + std::to_string(*options.minElements);
  if (options.intervalSeconds) text += " i=" + std::to_string(*options.intervalSeconds);
  for (const WatchEntry& entry : options.operands) {
    text += " [" + std::string(entry.optional ? "optional " : "") + std::string(entry.source->keyword) +
            (entry.source->keyword.empty() ? "" : " ") + entry.pattern + "]";
  }
  return text;
}

// Spelled out instead of built from the constants in options.h, so that a changed default makes
// the rows fail.
constexpr char kDefaults[] =
    "c=/etc/certificate_metrics/watch.conf o=/var/lib/prometheus/node-exporter/certificates.prom "
    "d=/run/certificate_metrics";

// The rows pair each limit with its neighbour, 4096 with 4097 and 31536000 with 31536001. The
// value 18446744073709551617 is 2^64 + 1, which would wrap to an acceptable 1 in unchecked 64-bit
// arithmetic. Order counts too: "-h -x" is help because reading stops at -h, while "-x -h" is an
// error because -x comes first.
TEST(ParseOptions, Rows) {
  const std::string defaults = kDefaults;
  // The default line in pieces, for rows that change only a later part of it, such as the run
  // directory.
  const std::string config = "c=/etc/certificate_metrics/watch.conf";
  const std::string textfile = " o=/var/lib/prometheus/node-exporter/certificates.prom";
  const OptionsCase cases[] = {
      {{}, nullptr, OptionsOutcome::kRun, defaults},
      {{}, "", OptionsOutcome::kRun, defaults},
      {{}, "/run/x", OptionsOutcome::kRun, config + textfile + " d=/run/x"},
      {{"-d", "r", "/a/*.pem"}, "/run/x", OptionsOutcome::kRun, config + textfile + " d=r [/a/*.pem]"},
      {{"-c", "w.conf", "-o", "t.prom", "-m", "2", "-i", "300"}, nullptr, OptionsOutcome::kRun,
       "c=w.conf! o=t.prom d=/run/certificate_metrics m=2 i=300"},
      {{"-cw.conf", "-ot.prom", "-m4096", "-i31536000"}, nullptr, OptionsOutcome::kRun,
       "c=w.conf! o=t.prom d=/run/certificate_metrics m=4096 i=31536000"},
      // Later wins; the value is the next argument whatever it looks like.
      {{"-o", "a", "-o", "-h"}, nullptr, OptionsOutcome::kRun, config + " o=-h d=/run/certificate_metrics"},
      {{"--", "-x", "b"}, nullptr, OptionsOutcome::kRun, defaults + " [-x] [b]"},
      {{"a", "-m", "2"}, nullptr, OptionsOutcome::kRun, defaults + " [a] [-m] [2]"},
      {{"-", "a"}, nullptr, OptionsOutcome::kRun, defaults + " [-] [a]"},
      {{"-m", "1", "--", "--"}, nullptr, OptionsOutcome::kRun, defaults + " m=1 [--]"},
      // Operands are entries, read as config lines are.
      {{"bundle /a/x.pem", "optional kubeconfig k/*.conf", "b c"}, nullptr, OptionsOutcome::kRun,
       defaults + " [bundle /a/x.pem] [optional kubeconfig k/*.conf] [b c]"},
      {{"/a.pem", "bundle"}, nullptr, OptionsOutcome::kError,
       "operand \"bundle\": expected [optional] PATTERN, [optional] bundle PATTERN or [optional] kubeconfig PATTERN"},
      {{"-h"}, nullptr, OptionsOutcome::kHelp, ""},
      {{"-m", "2", "-h", "-x"}, nullptr, OptionsOutcome::kHelp, ""},
      {{"-x", "-h"}, nullptr, OptionsOutcome::kError, "unknown option \"-x\""},
      {{"-\x1b"}, nullptr, OptionsOutcome::kError, "unknown option \"-\\\\x1b\""},
      {{"--help"}, nullptr, OptionsOutcome::kHelp, ""},
      {{"-m", "2", "--version", "-x"}, nullptr, OptionsOutcome::kVersion, ""},
      {{"--output=x"}, nullptr, OptionsOutcome::kError, "unknown option \"--output\""},
      {{"--help=yes"}, nullptr, OptionsOutcome::kError, "option \"--help\" takes no value"},
      {{"--versio"}, nullptr, OptionsOutcome::kError, "unknown option \"--versio\""},
      {{"-x", "--help"}, nullptr, OptionsOutcome::kError, "unknown option \"-x\""},
      {{"-c"}, nullptr, OptionsOutcome::kError, "option \"-c\" needs a value"},
      {{"-o", ""}, nullptr, OptionsOutcome::kError, "-o takes a path, not \"\""},
      {{"-c", ""}, nullptr, OptionsOutcome::kError, "-c takes a path, not \"\""},
      {{"-d", ""}, nullptr, OptionsOutcome::kError, "-d takes a path, not \"\""},
      {{"-m", "0"}, nullptr, OptionsOutcome::kError, "-m takes a whole number from 1 to 4096, not \"0\""},
      {{"-m", "zero"}, nullptr, OptionsOutcome::kError, "-m takes a whole number from 1 to 4096, not \"zero\""},
      {{"-m", "4097"}, nullptr, OptionsOutcome::kError, "-m takes a whole number from 1 to 4096, not \"4097\""},
      {{"-m", "+1"}, nullptr, OptionsOutcome::kError, "-m takes a whole number from 1 to 4096, not \"+1\""},
      {{"-i", "01"}, nullptr, OptionsOutcome::kError, "-i takes a whole number from 1 to 31536000, not \"01\""},
      {{"-i", "31536001"}, nullptr, OptionsOutcome::kError,
       "-i takes a whole number from 1 to 31536000, not \"31536001\""},
      {{"-i", "18446744073709551617"}, nullptr, OptionsOutcome::kError,
       "-i takes a whole number from 1 to 31536000, not \"18446744073709551617\""},
      {{"-i", " 5"}, nullptr, OptionsOutcome::kError, "-i takes a whole number from 1 to 31536000, not \" 5\""},
  };
  for (const OptionsCase& c : cases) {
    std::string trace;
    // Brackets make an empty argument or a leading blank visible in a failure, as in " [-i] [ 5]".
    for (const char* argument : c.arguments) trace += " [" + std::string(argument) + "]";
    SCOPED_TRACE(trace);
    // The views in the result point into the table's string literals, so they are still valid when
    // describe reads them.
    const ParsedOptions parsed = parseOptions(c.arguments, c.runtimeDirectory);
    // EXPECT lets the remaining rows run after a mismatch; the trace tells which row it was.
    EXPECT_EQ(parsed.outcome, c.outcome);
    if (c.outcome == OptionsOutcome::kRun) {
      EXPECT_EQ(describe(parsed.options), c.expected);
    } else if (c.outcome == OptionsOutcome::kError) {
      EXPECT_EQ(parsed.message, c.expected);
    }
  }
}

TEST(ParseOptions, UsageNamesEveryOption) {
  const std::string usage = watchUsageText();
  // Searching backwards from position 0 can match only at the very start, so this is a test for a
  // prefix.
  EXPECT_EQ(usage.rfind("usage: certificate_metrics_watch [-c CONFIG] [-o TEXTFILE] [-d RUN_DIRECTORY] "
                        "[-m MIN_ELEMENTS]\n       [-i SECONDS] [--] [PATTERN...]\n",
                        0),
            0u);
  // The two leading blanks tie each match to the option list: in the synopsis a bracket stands
  // before the dash, as in "[-c CONFIG]".
  for (const char* option : {"  -c CONFIG ", "  -o TEXTFILE ", "  -d RUN_DIRECTORY ", "  -m MIN_ELEMENTS ",
                             "  -i SECONDS ", "  -h, --help ", "  --version "}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
}

}  // namespace

}  // namespace watch
