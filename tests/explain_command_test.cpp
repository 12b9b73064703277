#include <time.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "metrics/quote.h"
#include "tests/node_formats.h"
#include "tests/probe_process.h"
#include "tests/scratch_directory.h"

namespace {

const std::string kGood = std::string(TESTDATA_DIR) + "/ec-p256.pem";
const std::string kGoodLine = "\"" + kGood +
                              "\": readable 1, notAfter 2031-05-01T12:00:00Z (1935403200)\n"
                              "  subject CN=ec-p256.example.test,O=Fixtures & Co,C=CZ\n"
                              "  issuer CN=ec-p256.example.test,O=Fixtures & Co,C=CZ\n"
                              "  serial 1234\n"
                              "  valid 2021-05-01T12:00:00Z to 2031-05-01T12:00:00Z (3652 days)\n";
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
    ProcessResult result = explain(row.arguments, directory.path());
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.standardOutput, row.output);
    EXPECT_EQ(result.standardError, "");
  }
}

TEST(ExplainCommand, CommandLineErrorsHelpAndVersion) {
  ScratchDirectory directory;
  const ProcessResult help = explain({"--help"}, directory.path());
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.standardError, "");
  EXPECT_EQ(help.standardOutput.rfind("Usage: certificate_metrics_explain [-h | --help | --version] [--] CERTIFICATE...\n", 0),
            0u);
  struct Row {
    std::vector<std::string> arguments;
    int status;
    std::string output;
    std::string error;  // the one line before the usage text, if any
  };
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
    SCOPED_TRACE(row.arguments.empty() ? "(none)" : row.arguments[0]);
    ProcessResult result = explain(row.arguments, directory.path());
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.standardOutput, row.output);
    EXPECT_EQ(result.standardError, row.error.empty() ? "" : row.error + "\n" + help.standardOutput);
  }
}

// "2027-06-29T05:27:27Z (1814247263)", as the companion writes an instant.
std::string instant(int64_t seconds) {
  const time_t at = seconds;
  struct tm parts {};
  gmtime_r(&at, &parts);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return std::string(text) + " (" + std::to_string(seconds) + ")";
}

std::string quoted(const std::string& text) { return metrics::quoteLabelValue(text); }

class ExplainFormatsTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists("/usr/bin/keytool")) GTEST_SKIP() << "keytool is not installed";
    made_ = makeNodeFormats(directory_.path());
    ASSERT_GT(made_.leafNotAfter, 0);
  }

  ScratchDirectory directory_;
  NodeFormats made_;
};

// A file that reads 0 but is something the launcher reads is told as what it
// is, with the launcher's line for it, not advice for a PEM file.
TEST_F(ExplainFormatsTest, AFileOfAnotherFormatNamesTheLineThatReadsIt) {
  const std::string d = directory_.path();
  shellOutput("openssl crl -in " + d + "/crl.pem -outform DER -out " + d + "/crl.der");
  writeFile(d + "/admin.conf", "apiVersion: v1\nkind: Config\nclusters:\n- cluster:\n    server: https://x\n");
  const struct {
    std::string file;
    std::string words;
    std::string line;
  } rows[] = {
      {"kafka.server.keystore.p12", "a PKCS#12 keystore", "pkcs12 passphrase-file=/PATH "},
      {"kafka.server.truststore.jks", "a JKS keystore", "jks "},
      {"crl.pem", "a PEM CRL", "crl "},
      {"crl.der", "a DER CRL", "crl "},
      {"chain.p7b", "a PEM PKCS#7 bundle", "pkcs7 "},
      {"chain.p7c", "a DER PKCS#7 bundle", "pkcs7 "},
      {"admin.conf", "a kubeconfig", "kubeconfig "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    const ProcessResult result = explain({d + "/" + row.file}, d);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.standardOutput, quoted(d + "/" + row.file) + ": readable 0: the file is " + row.words +
                                         ", not a PEM certificate; the launcher reads it with the config line " +
                                         quoted(row.line + d + "/" + row.file) + "\n");
  }
  // A DER certificate keeps its conversion and gains the line.
  const ProcessResult der = explain({d + "/broker.cer"}, d);
  EXPECT_EQ(der.standardOutput, quoted(d + "/broker.cer") +
                                    ": readable 0: the file holds binary DER, not PEM text; convert it with openssl "
                                    "x509 -inform DER -in FILE -out FILE.pem; or watch it as it is with the "
                                    "launcher's config line " + quoted("der " + d + "/broker.cer") + "\n");
}

// -c reads a launcher config as the launcher does, kinds, passphrase files
// and all: each series with its label, a certificate's identity, a CRL's
// dates, and why one reads 0; never a passphrase.
TEST_F(ExplainFormatsTest, AConfigAsTheLauncherReadsIt) {
  const std::string d = directory_.path();
  writeFile(d + "/watch.conf", "jks passphrase-file=" + d + "/kafka.pass " + d + "/kafka.server.truststore.jks\n" +
                                   "pkcs12 passphrase-file=" + d + "/wrong.pass " + d + "/kafka.server.keystore.p12\n" +
                                   "optional der " + d + "/none*.cer\n" + "der " + d + "/broker.cer\n" + "crl " + d +
                                   "/crl.pem\n" + "crl " + d + "/missing.crl\n");
  const std::string crl = shellOutput("openssl crl -in " + d + "/crl.pem -noout -lastupdate -nextupdate");
  const int64_t thisUpdate = opensslDate(crl.substr(0, crl.find('\n')));
  const int64_t nextUpdate = opensslDate(crl.substr(crl.find('\n') + 1));
  const std::string caIdentity = "  subject CN=Kafka CA\n  issuer CN=Kafka CA\n";
  const std::string leafIdentity = "  subject CN=broker1\n  issuer CN=Kafka CA\n";
  const ProcessResult result = explain({"-c", d + "/watch.conf"}, d);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.standardError, "");
  const std::string& out = result.standardOutput;
  const std::string expected[] = {
      quoted(d + "/kafka.server.truststore.jks") + " (alias \"caroot\"): readable 1, notAfter " +
          instant(made_.caNotAfter) + "\n  label \"kafka.server.truststore.jks:caroot\"\n" + caIdentity,
      quoted(d + "/kafka.server.truststore.jks") + " (alias \"root:2026\"): readable 1, notAfter " +
          instant(made_.leafNotAfter) + "\n  label \"kafka.server.truststore.jks:root:2026\"\n" + leafIdentity,
      quoted(d + "/kafka.server.keystore.p12") +
          ": readable 0: wrong passphrase (MAC does not verify)\n  label \"kafka.server.keystore.p12\"\n",
      quoted(d + "/broker.cer") + ": readable 1, notAfter " + instant(made_.leafNotAfter) +
          "\n  label \"broker.cer\"\n" + leafIdentity,
      quoted(d + "/crl.pem") + ": readable 1, thisUpdate " + instant(thisUpdate) + ", nextUpdate " +
          instant(nextUpdate) + "\n  label \"crl.pem\"\n",
      quoted(d + "/missing.crl") + ": readable 0: the file does not exist\n  label \"missing.crl\"\n",
  };
  size_t from = 0;
  for (const std::string& lines : expected) {
    const size_t at = out.find(lines, from);
    EXPECT_NE(at, std::string::npos) << lines << "\nin\n" << out;
    if (at != std::string::npos) from = at + lines.size();
  }
  EXPECT_EQ(std::count(out.begin(), out.end(), '"') % 2, 0);
  EXPECT_EQ(out.find(kNodePassphrase), std::string::npos);
  EXPECT_EQ(out.find(kWrongNodePassphrase), std::string::npos);

  // A config that cannot be used is one line and status 2, as for the launcher.
  writeFile(d + "/bad.conf", "jks passphrase-file=kafka.pass " + d + "/x.jks\n");
  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } bad[] = {
      {{"-c", d + "/bad.conf"}, d + "/bad.conf:1: passphrase-file takes an absolute path: " +
                                    quoted("jks passphrase-file=kafka.pass " + d + "/x.jks") + "\n"},
      {{"-c", d + "/absent.conf"}, "cannot read the config " + quoted(d + "/absent.conf") + ": the file does not exist\n"},
  };
  for (const auto& row : bad) {
    const ProcessResult refused = explain(row.arguments, d);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.standardOutput, "");
    EXPECT_EQ(refused.standardError.substr(0, row.error.size()), row.error);
  }
  const ProcessResult alone = explain({"-c"}, d);
  EXPECT_EQ(alone.status, 2);
  EXPECT_NE(alone.standardError.find("-c takes one config"), std::string::npos);
}

}  // namespace
