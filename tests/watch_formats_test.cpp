// A node's certificates in the formats Java services, Windows and CAs leave
// behind, made at test time by openssl and keytool as they are made on
// nodes: one series per certificate and per CRL with the dates those tools
// show, hostile keystores each one series at 0 with one reason while the
// other files are published, and the passphrase nowhere the launcher writes.
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "metrics/quote.h"
#include "tests/hostile_keystores.h"
#include "tests/openssl_certificates.h"
#include "tests/probe_process.h"
#include "tests/scratch_directory.h"
#include "tests/watch_process.h"

namespace {

constexpr const char* kPassphrase = "kafka-Store-Secret-7731";
constexpr const char* kWrongPassphrase = "not-the-Store-Secret-0451";

// The standard output of a shell command, which must exit with 0.
std::string shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return out;
  }
  char buffer[4096];
  for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
  const int status = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\n" << out;
  return out;
}

// "nextUpdate=Jun 29 05:27:27 2027 GMT" as openssl crl prints it.
int64_t opensslDate(const std::string& line) {
  struct tm parts {};
  const char* text = line.c_str() + line.find('=') + 1;
  EXPECT_NE(strptime(text, "%b %d %H:%M:%S %Y GMT", &parts), nullptr) << line;
  return timegm(&parts);
}

class WatchFormatsTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists("/usr/bin/keytool")) GTEST_SKIP() << "keytool is not installed";
    const std::string d = scratch_.path();
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes";
    shell("cd " + d + " && openssl req -x509" + ec + " -keyout ca.key -out ca.pem -days 3650 -subj '/CN=Kafka CA' 2>&1");
    shell("cd " + d + " && openssl req" + ec + " -keyout leaf.key -out leaf.csr -subj /CN=broker1 2>&1");
    shell("cd " + d + " && openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 400"
          " -out leaf.pem 2>&1");
    writeFile(d + "/kafka.pass", std::string(kPassphrase) + "\n");
    writeFile(d + "/wrong.pass", std::string(kWrongPassphrase) + "\n");
    writeFile(d + "/shared.pass", std::string(kPassphrase) + "\n");
    ASSERT_EQ(chmod((d + "/kafka.pass").c_str(), 0400), 0);
    ASSERT_EQ(chmod((d + "/wrong.pass").c_str(), 0400), 0);
    ASSERT_EQ(chmod((d + "/shared.pass").c_str(), 0664), 0);
    const std::string storepass = std::string(" -storepass ") + kPassphrase;
    shell("cd " + d + " && keytool -importcert -noprompt -alias caroot -file ca.pem -storetype JKS"
          " -keystore kafka.server.truststore.jks" + storepass + " 2>&1");
    shell("cd " + d + " && keytool -importcert -noprompt -alias 'root:2026' -file leaf.pem -storetype JKS"
          " -keystore kafka.server.truststore.jks" + storepass + " 2>&1");
    shell("cd " + d + " && openssl pkcs12 -export -in leaf.pem -inkey leaf.key -certfile ca.pem -name kafka"
          " -passout file:kafka.pass -out kafka.server.keystore.p12");
    shell("cd " + d + " && keytool -importkeystore -noprompt -srckeystore kafka.server.keystore.p12"
          " -srcstoretype PKCS12 -srcstorepass " + kPassphrase + " -destkeystore kafka.server.keystore.jks"
          " -deststoretype JKS -deststorepass " + kPassphrase + " 2>&1");
    shell("cd " + d + " && openssl x509 -in leaf.pem -outform DER -out broker.cer");
    shell("cd " + d + " && openssl crl2pkcs7 -nocrl -certfile leaf.pem -certfile ca.pem -out chain.p7b");
    shell("cd " + d + " && openssl crl2pkcs7 -nocrl -certfile leaf.pem -certfile ca.pem -outform DER -out chain.p7c");
    // As easy-rsa makes one: openssl ca over its index, 180 days.
    writeFile(d + "/ca.cnf", "[ca]\ndefault_ca = easyrsa\n[easyrsa]\ndatabase = " + d + "/index.txt\ncrlnumber = " + d +
                                 "/crlnumber\ndefault_md = sha256\ndefault_crl_days = 180\ncertificate = " + d +
                                 "/ca.pem\nprivate_key = " + d + "/ca.key\n");
    writeFile(d + "/index.txt", "");
    writeFile(d + "/crlnumber", "01\n");
    shell("cd " + d + " && openssl ca -gencrl -config ca.cnf -out crl.pem 2>&1");
    leafNotAfter_ = openSslNotAfter(readFile(d + "/leaf.pem")).value_or(-1);
    caNotAfter_ = openSslNotAfter(readFile(d + "/ca.pem")).value_or(-1);
    ASSERT_GT(leafNotAfter_, 0);
    ASSERT_GT(caNotAfter_, 0);
  }

  ProcessResult watch(const std::string& config) {
    writeFile(scratch_ / "watch.conf", config);
    ProcessResult run =
        runWatch({"-o", scratch_ / "c.prom", "-d", scratch_ / "run", "-c", scratch_ / "watch.conf"}, scratch_.path());
    EXPECT_EQ(run.status, 0) << run.standardError;
    return run;
  }

  // Everything the launcher wrote: the textfile, its journal and its states.
  std::string written(const ProcessResult& run) {
    std::string all = readFile(scratch_ / "c.prom") + run.standardOutput + run.standardError;
    for (const auto& entry : std::filesystem::directory_iterator(scratch_ / "run")) {
      if (entry.is_regular_file()) all += readFile(entry.path());
    }
    return all;
  }

  std::string line(const std::string& family, const std::string& label, int64_t value) {
    return family + "{file=" + metrics::quoteLabelValue(label) + "} " + std::to_string(value) + "\n";
  }
  std::string certificate(const std::string& label, int readable, int64_t notAfter) {
    return line("vostrel_certificate_readable", label, readable) +
           line("vostrel_certificate_not_after_seconds", label, notAfter);
  }

  ScratchDirectory scratch_;
  int64_t leafNotAfter_ = 0;
  int64_t caNotAfter_ = 0;
};

TEST_F(WatchFormatsTest, AKafkaNodePublishesEachCertificateAndTheCrl) {
  const std::string d = scratch_.path();
  const ProcessResult run = watch("jks passphrase-file=" + d + "/kafka.pass " + d + "/kafka.server.truststore.jks\n" +
                                  "jks " + d + "/kafka.server.keystore.jks\n" + "pkcs12 passphrase-file=" + d +
                                  "/kafka.pass " + d + "/kafka.server.keystore.p12\n" + "der " + d + "/broker.cer\n" +
                                  "pkcs7 " + d + "/chain.p7b\n" + "pkcs7 " + d + "/chain.p7c\n" + "crl " + d +
                                  "/crl.pem\n");
  EXPECT_EQ(run.standardError, "");
  const std::string crl = shell("openssl crl -in " + d + "/crl.pem -noout -lastupdate -nextupdate");
  const int64_t thisUpdate = opensslDate(crl.substr(0, crl.find('\n')));
  const int64_t nextUpdate = opensslDate(crl.substr(crl.find('\n') + 1));
  EXPECT_EQ(nextUpdate - thisUpdate, 180 * 86400);
  // keytool lists the same certificates as openssl shows them: the chain
  // under the key entry is the leaf, then the CA.
  const std::string listed = shell("keytool -list -rfc -keystore " + d + "/kafka.server.keystore.jks -storepass " +
                                   kPassphrase + " 2>&1");
  const size_t second = listed.find("-----BEGIN CERTIFICATE-----", listed.find("-----END CERTIFICATE-----"));
  ASSERT_NE(second, std::string::npos) << listed;
  EXPECT_EQ(openSslNotAfter(listed.substr(listed.find("-----BEGIN CERTIFICATE-----"))), leafNotAfter_);
  EXPECT_EQ(openSslNotAfter(listed.substr(second)), caNotAfter_);

  const std::string expected =
      certificate("kafka.server.truststore.jks:caroot", 1, caNotAfter_) +
      certificate("kafka.server.truststore.jks:root:2026", 1, leafNotAfter_) +
      certificate("kafka.server.keystore.jks:kafka:1", 1, leafNotAfter_) +
      certificate("kafka.server.keystore.jks:kafka:2", 1, caNotAfter_) +
      certificate("kafka.server.keystore.p12:kafka", 1, leafNotAfter_) +
      certificate("kafka.server.keystore.p12:2", 1, caNotAfter_) + certificate("broker.cer", 1, leafNotAfter_) +
      certificate("chain.p7b:1", 1, leafNotAfter_) + certificate("chain.p7b:2", 1, caNotAfter_) +
      certificate("chain.p7c:1", 1, leafNotAfter_) + certificate("chain.p7c:2", 1, caNotAfter_) +
      "# HELP vostrel_crl_readable Whether the CRL file was read (1) or not (0).\n"
      "# TYPE vostrel_crl_readable gauge\n" +
      line("vostrel_crl_readable", "crl.pem", 1) +
      "# HELP vostrel_crl_this_update_seconds The CRL's thisUpdate in seconds since the Unix epoch; 0 when "
      "unreadable.\n# TYPE vostrel_crl_this_update_seconds gauge\n" +
      line("vostrel_crl_this_update_seconds", "crl.pem", thisUpdate) +
      "# HELP vostrel_crl_next_update_seconds The CRL's nextUpdate in seconds since the Unix epoch; 0 when "
      "unreadable, absent when the CRL has none.\n# TYPE vostrel_crl_next_update_seconds gauge\n" +
      line("vostrel_crl_next_update_seconds", "crl.pem", nextUpdate);
  EXPECT_EQ(withoutTimestamp(readFile(scratch_ / "c.prom")), expected);
  EXPECT_EQ(written(run).find(kPassphrase), std::string::npos);
}

// Each hostile or wrongly opened keystore is one series at 0 with one clear
// reason in the journal; the good files beside them are published.
TEST_F(WatchFormatsTest, HostileKeystoresReadZeroWithOneReason) {
  const std::string d = scratch_.path();
  const std::string keystore = readFile(d + "/kafka.server.keystore.p12");
  writeFile(d + "/truncated.p12", keystore.substr(0, keystore.size() / 2));
  writeFile(d + "/many.p12", manyBagsPfx(100'000));
  writeFile(d + "/nested.p12", nestedIndefiniteBer(1000));
  const std::string truststore = readFile(d + "/kafka.server.truststore.jks");
  writeFile(d + "/truncated.jks", truststore.substr(0, truststore.size() - 40));
  writeFile(d + "/crl.der", shell("openssl crl -in " + d + "/crl.pem -outform DER").substr(0, 30));
  const struct {
    std::string line;
    std::string label;
    std::string reason;  // the start of the journal's reason
    bool crl = false;
  } cases[] = {
      {"pkcs12 " + d + "/truncated.p12", "truncated.p12", "truncated: the file ends inside the keystore"},
      {"pkcs12 passphrase-file=" + d + "/wrong.pass " + d + "/kafka.server.keystore.p12", "kafka.server.keystore.p12",
       "wrong passphrase (MAC does not verify)"},
      {"pkcs12 " + d + "/kafka.server.keystore.p12", "kafka.server.keystore.p12",
       "wrong passphrase (MAC does not verify); no passphrase file is given"},
      {"pkcs12 passphrase-file=" + d + "/shared.pass " + d + "/kafka.server.keystore.p12", "kafka.server.keystore.p12",
       "the passphrase file " + metrics::quoteLabelValue(d + "/shared.pass") + " is writable by its group or others"},
      {"pkcs12 " + d + "/many.p12", "many.p12", "the keystore has more than 4,096 bags"},
      {"pkcs12 " + d + "/nested.p12", "nested.p12", "the keystore is damaged: the PFX nests elements more than 32 deep"},
      {"jks passphrase-file=" + d + "/wrong.pass " + d + "/kafka.server.truststore.jks", "kafka.server.truststore.jks",
       "wrong passphrase (the keystore's integrity digest does not verify)"},
      {"jks " + d + "/truncated.jks", "truncated.jks", "truncated: the keystore ends inside a certificate"},
      {"der " + d + "/kafka.server.keystore.p12", "kafka.server.keystore.p12", "the DER is malformed"},
      {"crl " + d + "/crl.der", "crl.der", "truncated: the CRL ends inside its CertificateList", true},
      {"crl " + d + "/missing.crl", "missing.crl", "the file does not exist", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::filesystem::remove_all(scratch_ / "run");
    const ProcessResult run = watch(c.line + "\n" + d + "/ca.pem\nder " + d + "/broker.cer\n");
    const std::string text = withoutTimestamp(readFile(scratch_ / "c.prom"));
    const std::string family = c.crl ? "vostrel_crl_readable" : "vostrel_certificate_readable";
    EXPECT_NE(text.find(line(family, c.label, 0)), std::string::npos) << text;
    EXPECT_NE(text.find(certificate("ca.pem", 1, caNotAfter_)), std::string::npos) << text;
    EXPECT_NE(text.find(certificate("broker.cer", 1, leafNotAfter_)), std::string::npos) << text;
    // One series for the file, one line for it in the journal.
    EXPECT_EQ(text.find(metrics::quoteLabelValue(c.label).substr(0, c.label.size() + 1) + ":"), std::string::npos)
        << text;
    const std::string prefix = metrics::quoteLabelValue(d + "/" + c.label.substr(0, c.label.find(':'))) +
                               ": readable 0: " + c.reason;
    EXPECT_EQ(run.standardError.rfind(prefix, 0), 0u) << run.standardError;
    EXPECT_EQ(std::count(run.standardError.begin(), run.standardError.end(), '\n'), 1) << run.standardError;
    EXPECT_EQ(written(run).find(kPassphrase), std::string::npos);
    EXPECT_EQ(written(run).find(kWrongPassphrase), std::string::npos);
  }
}

}  // namespace
