/*
 * Runs the explain program as a child process and compares its exit status, standard output and
 * standard error with literal text. One test covers the report for each certificate path, and the
 * other the options, usage errors and version. Both share the explain helper, which supplies
 * argv[0] and a working directory. Reports go to standard output even for files that cannot be
 * read, and standard error is kept for command line errors.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/probe_process.h"
#include "tests/scratch_directory.h"

namespace {

// Must stay above kGoodLine, which is built from it while the file's globals are initialised in
// order.
const std::string kGood = std::string(TESTDATA_DIR) + "/ec-p256.pem";
const std::string kGoodLine = "\"" + kGood +
                              "\": readable 1, notAfter 2031-05-01T12:00:00Z (1935403200)\n"
                              "  subject CN=ec-p256.example.test,O=Fixtures & Co,C=CZ\n"
                              "  issuer CN=ec-p256.example.test,O=Fixtures & Co,C=CZ\n"
                              "  serial 1234\n"
                              "  valid 2021-05-01T12:00:00Z to 2031-05-01T12:00:00Z (3652 days)\n";
// The validity periods below run from noon to midnight, so they hold half days: 6818.5 days is
// shown as 6819 and 2079.5 as 2080, not cut down.
const std::string kCaFirst = std::string(TESTDATA_DIR) + "/ca-first.pem";
// A CA first, then the leaf it issued, which expires sooner: the file reads
// as the CA, each certificate shows which it is, and the line after names
// the leaf.
const std::string kCaFirstLines =
    "\"" + kCaFirst +
    "\": readable 1, notAfter 2040-01-01T00:00:00Z (2208988800)\n"
    "  subject CN=Fixture CA,O=Fixtures & Co,C=CZ\n"
    "  issuer CN=Fixture CA,O=Fixtures & Co,C=CZ\n"
    "  serial 1234\n"
    "  valid 2021-05-01T12:00:00Z to 2040-01-01T00:00:00Z (6819 days)\n"
    "  certificate 2 (line 14)\n"
    "    subject CN=ca-first.example.test,O=Fixtures & Co,C=CZ\n"
    "    issuer CN=Fixture CA,O=Fixtures & Co,C=CZ\n"
    "    serial 1234\n"
    "    valid 2021-05-01T12:00:00Z to 2027-01-10T00:00:00Z (2080 days)\n"
    "\"" + kCaFirst +
    "\": certificate 2 (line 14) is not a CA and expires sooner, 2027-01-10T00:00:00Z (1799539200): only the first "
    "certificate counts; watch the file as a bundle (a \"bundle\" line in certificate_metrics_watch's config) or put "
    "the leaf first\n";

// `arguments` leaves out the program name. Relative paths in it are resolved against `directory`.
ProcessResult explain(const std::vector<std::string>& arguments, const std::string& directory) {
  std::vector<std::string> argv{"certificate_metrics_explain"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return runProcess(EXPLAIN_PATH, argv, directory);
}

TEST(ExplainCommand, TheLinesOfEachPathInOrderAndTheExitStatus) {
  ScratchDirectory directory;
  struct Row {
    std::vector<std::string> arguments;
    std::string output;
    int status;
  };
  // One unreadable path makes the status 1 wherever it stands, while the other paths still print
  // their full report. A path given twice is reported twice.
  const Row rows[] = {
      {{kGood}, kGoodLine, 0},
      {{kGood, kGood}, kGoodLine + kGoodLine, 0},
      {{"missing.pem", kGood},
       "\"missing.pem\": readable 0: the file does not exist\n" + kGoodLine, 1},
      {{"--", "-x.pem"}, "\"-x.pem\": readable 0: the file does not exist\n", 1},
      // The whole path, quoted as the probe quotes a label value.
      {{"a\"b\nc.pem"}, "\"a\\\"b\\nc.pem\": readable 0: the file does not exist\n", 1},
      {{kCaFirst}, kCaFirstLines, 0},
      {{kGood, kCaFirst, "missing.pem"},
       kGoodLine + kCaFirstLines + "\"missing.pem\": readable 0: the file does not exist\n", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.output);
    // Nothing is put in this directory, so the relative names in the rows do not exist.
    ProcessResult result = explain(row.arguments, directory.path());
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.standardOutput, row.output);
    EXPECT_EQ(result.standardError, "");
  }
}

TEST(ExplainCommand, CommandLineErrorsHelpAndVersion) {
  ScratchDirectory directory;
  // Run first because its output serves as the expected usage text in the rows below.
  const ProcessResult help = explain({"--help"}, directory.path());
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.standardError, "");
  // Only the first line is pinned here; the rest may change without touching this test.
  EXPECT_EQ(help.standardOutput.rfind("Usage: certificate_metrics_explain [-h | --help | --version] [--] CERTIFICATE...\n", 0),
            0u);
  struct Row {
    std::vector<std::string> arguments;
    int status;
    std::string output;
    std::string error;  // the one line before the usage text, if any
  };
  // Help and version end with 0 even when a certificate follows, and print no report for it. An
  // unknown option ends with 2 before the good certificate is reported.
  const Row rows[] = {
      {{}, 2, "", "no certificate file given"},
      {{"--"}, 2, "", "no certificate file given"},
      {{"-x", kGood}, 2, "", "unknown option \"-x\""},
      // The option as typed, without its value.
      {{"--output=x", kGood}, 2, "", "unknown option \"--output\""},
      {{"-h"}, 0, help.standardOutput, ""},
      {{"--help", kGood}, 0, help.standardOutput, ""},
      {{"--version", kGood}, 0, "certificate_metrics_explain " PROJECT_VERSION "\n", ""},
  };
  for (const Row& row : rows) {
    // The first row has no arguments, so arguments[0] would be out of range.
    SCOPED_TRACE(row.arguments.empty() ? "(none)" : row.arguments[0]);
    ProcessResult result = explain(row.arguments, directory.path());
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.standardOutput, row.output);
    // The conditional covers the whole sum: with no error the stream must be empty, otherwise it
    // holds the message, a newline and the same text that --help prints.
    EXPECT_EQ(result.standardError, row.error.empty() ? "" : row.error + "\n" + help.standardOutput);
  }
}

}  // namespace
