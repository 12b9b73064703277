/*
 * Runs the probe binary with many argument vectors and compares exit status, both output streams
 * and the files left behind. Each row of the table gets its own empty directory, and its
 * expectations are spelled out as literals. Rows that publish name certificates that cannot be
 * read, so the textfile is predictable except for its timestamp. A separate test covers a process
 * started with no arguments at all, not even a program name.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/probe_process.h"

namespace {

// Not the path that is executed: the usage text names the program as invoked.
constexpr char kProgramName[] = "/usr/local/bin/certificate_metrics";
constexpr char kUsage[] =
    "Usage of /usr/local/bin/certificate_metrics:\n"
    "  -output string\n"
    "    \tatomic node-exporter textfile path\n";

// The two lines expected for one unreadable operand. `label` goes in as it is, so a label that
// needs escaping must be passed already escaped.
std::string unreadableLines(const std::string& label) {
  return "vostrel_certificate_readable{file=\"" + label + "\"} 0\n" +
         "vostrel_certificate_not_after_seconds{file=\"" + label + "\"} 0\n";
}

struct Row {
  std::vector<std::string> arguments;
  std::string error;  // the message before the usage text, if any
  bool usage;
  int status;
  // Empty when the run must create nothing; `labels` is then not looked at.
  std::string published;  // the one name the run leaves in its directory
  // In operand order, with repeated operands kept.
  std::vector<std::string> labels;
};

// Every run happens in an empty directory, so its listing afterwards shows
// whether anything was created. missing.pem never exists.
TEST(CommandLineRunTest, ArgumentVectors) {
  // Options end at the first operand or at "--", so an -output after missing.pem is itself an
  // operand and the run has no output. An -output takes the next argument whatever it looks like:
  // "-output -h" publishes a file named "-h". When it is repeated the last one counts, and
  // "-output=a=b.prom" splits at the first equals sign. An empty operand is labelled ".".
  const Row rows[] = {
      {{}, "", false, 2, "", {}},
      {{"-output"}, "flag needs an argument: -output", true, 2, "", {}},
      {{"--output"}, "flag needs an argument: -output", true, 2, "", {}},
      {{"-x", "missing.pem"}, "flag provided but not defined: -x", true, 2, "", {}},
      {{"--x=1", "missing.pem"}, "flag provided but not defined: -x", true, 2, "", {}},
      {{"-Output", "out.prom", "missing.pem"}, "flag provided but not defined: -Output", true, 2, "", {}},
      {{"-out", "out.prom", "missing.pem"}, "flag provided but not defined: -out", true, 2, "", {}},
      {{"-output", "out.prom", "-x", "missing.pem"}, "flag provided but not defined: -x", true, 2, "", {}},
      {{"---output", "out.prom", "missing.pem"}, "bad flag syntax: ---output", true, 2, "", {}},
      {{"-=out.prom", "missing.pem"}, "bad flag syntax: -=out.prom", true, 2, "", {}},
      {{"-h"}, "", true, 0, "", {}},
      {{"--h"}, "", true, 0, "", {}},
      {{"-help=yes"}, "", true, 0, "", {}},
      {{"-output", "out.prom", "-h", "missing.pem"}, "", true, 0, "", {}},
      // The first error or help request decides.
      {{"-x", "-h"}, "flag provided but not defined: -x", true, 2, "", {}},
      {{"-h", "-x"}, "", true, 0, "", {}},
      {{"-output=out.prom", "-output"}, "flag needs an argument: -output", true, 2, "", {}},
      // Unusable without a word said.
      {{"-output", "out.prom"}, "", false, 2, "", {}},
      {{"-output=", "missing.pem"}, "", false, 2, "", {}},
      {{"-output", "", "missing.pem"}, "", false, 2, "", {}},
      {{"missing.pem", "-output", "out.prom"}, "", false, 2, "", {}},
      {{"--", "-output", "out.prom", "missing.pem"}, "", false, 2, "", {}},
      // Published runs, every certificate unreadable.
      {{"-output", "out.prom", "missing.pem"}, "", false, 0, "out.prom", {"missing.pem"}},
      {{"--output", "out.prom", "missing.pem", "missing.pem"}, "", false, 0, "out.prom",
       {"missing.pem", "missing.pem"}},
      {{"-output", "-h", "missing.pem"}, "", false, 0, "-h", {"missing.pem"}},
      {{"-output", "out.prom", "missing.pem", "-h"}, "", false, 0, "out.prom", {"missing.pem", "-h"}},
      {{"-output", "first.prom", "-output", "out.prom", "missing.pem"}, "", false, 0, "out.prom",
       {"missing.pem"}},
      {{"-output=a=b.prom", "missing.pem"}, "", false, 0, "a=b.prom", {"missing.pem"}},
      {{"-output", "out.prom", "--", "-f"}, "", false, 0, "out.prom", {"-f"}},
      {{"-output", "out.prom", "", "-", "--"}, "", false, 0, "out.prom", {".", "-", "--"}},
  };
  for (const Row& row : rows) {
    std::string trace;
    // Brackets keep empty arguments visible in a failure message.
    for (const std::string& argument : row.arguments) trace += " [" + argument + "]";
    SCOPED_TRACE(trace);
    ScratchDirectory scratch;
    std::vector<std::string> argv = {kProgramName};
    argv.insert(argv.end(), row.arguments.begin(), row.arguments.end());

    const ProcessResult run = runProcess(PROBE_PATH, argv, scratch.path());

    EXPECT_EQ(run.status, row.status);
    // The whole stream must match: "-h" has no message and gives the usage text alone, "-x" gives
    // its message, a newline and then the usage text, and a silent row gives nothing.
    EXPECT_EQ(run.standardError, (row.error.empty() ? "" : row.error + "\n") + (row.usage ? kUsage : ""));
    EXPECT_EQ(run.standardOutput, "");
    if (row.published.empty()) {
      EXPECT_EQ(scratch.names(), std::vector<std::string>{});
      continue;
    }
    EXPECT_EQ(scratch.names(), std::vector<std::string>{row.published});
    const std::string text = readFile(scratch / row.published);
    // Without a newline, npos + 1 wraps to 0, the first line becomes empty and the next check
    // fails.
    const size_t firstLine = text.find('\n') + 1;
    // rfind from position 0 tests for a prefix; the time after it differs from run to run.
    EXPECT_EQ(text.substr(0, firstLine).rfind("vostrel_certificate_probe_timestamp_seconds ", 0), 0u);
    std::string files;
    for (const std::string& label : row.labels) files += unreadableLines(label);
    // An exact match, so a missing, extra or reordered line fails. Two operands "missing.pem" give
    // four lines.
    EXPECT_EQ(text.substr(firstLine), files);
  }
}

// Linux may hand the program an empty name instead; both end the same way.
TEST(CommandLineRunTest, EmptyArgumentVectorIsAnUnusableCommandLine) {
  if (kEmulated) GTEST_SKIP() << "qemu-user cannot start a program without an argv[0]";
  ScratchDirectory scratch;
  // The empty vector leaves out even argv[0], unlike the {} row above, which still passes
  // kProgramName.
  const ProcessResult run = runProcess(PROBE_PATH, {}, scratch.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.standardError, "");
  EXPECT_EQ(run.standardOutput, "");
  EXPECT_EQ(scratch.names(), std::vector<std::string>{});
}

}  // namespace
