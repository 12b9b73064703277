// A node's certificates in the formats Java services, Windows and CAs leave
// behind, made at test time by openssl and keytool as they are made on
// nodes: one series per certificate and per CRL with the dates those tools
// show, hostile keystores each one series at 0 with one reason while the
// other files are published, and the passphrase nowhere the launcher writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "metrics/quote.h"
#include "tests/hostile_keystores.h"
#include "tests/node_formats.h"
#include "tests/openssl_certificates.h"
#include "tests/probe_process.h"
#include "tests/scratch_directory.h"
#include "tests/watch_process.h"

namespace {

// Runs the launcher on freshly made keystores, certificates and CRLs, then checks the textfile and
// journal it leaves. SetUp fills the scratch directory and keeps the two expected expiry dates; a
// test may add damaged copies, then hands config text to watch(), which runs the launcher once.
// The results stay on disk in c.prom and run/, so the text helpers and written() make sense only
// after watch() has returned. Expected dates come from openssl rather than from the launcher, so
// the two readings check each other.
class WatchFormatsTest : public testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no test meets an empty scratch
    // directory.
    if (!std::filesystem::exists("/usr/bin/keytool")) GTEST_SKIP() << "keytool is not installed";
    made_ = makeNodeFormats(scratch_.path());
    leafNotAfter_ = made_.leafNotAfter;
    caNotAfter_ = made_.caNotAfter;
    // Zero is also the fields' starting value, so a date that was not obtained stops the test here
    // instead of becoming an expected sample.
    ASSERT_GT(leafNotAfter_, 0);
    ASSERT_GT(caNotAfter_, 0);
  }

  // Replaces watch.conf on each call but keeps the run directory, so a second call in one test
  // starts from the states the first one left. The caller supplies the line feeds between config
  // lines.
  ProcessResult watch(const std::string& config) {
    writeFile(scratch_ / "watch.conf", config);
    ProcessResult run =
        runWatch({"-o", scratch_ / "c.prom", "-d", scratch_ / "run", "-c", scratch_ / "watch.conf"}, scratch_.path());
    // Status 0 is expected even when a keystore cannot be read: that is reported as a sample of 0,
    // not as a failed run. EXPECT is needed because ASSERT cannot be used in a function that
    // returns a value.
    EXPECT_EQ(run.status, 0) << run.standardError;
    return run;
  }

  // Everything the launcher wrote: the textfile, its journal and its states.
  std::string written(const ProcessResult& run) {
    std::string all = readFile(scratch_ / "c.prom") + run.standardOutput + run.standardError;
    // The iterator throws if run/ does not exist, so a launcher run must come first. It does not
    // descend into subdirectories.
    for (const auto& entry : std::filesystem::directory_iterator(scratch_ / "run")) {
      if (entry.is_regular_file()) all += readFile(entry.path());
    }
    return all;
  }

  // Builds one whole sample line; quoteLabelValue supplies the quotes, so "crl.pem" and 1 give
  // {file="crl.pem"} 1 after the family name. The closing line feed matters to callers that search
  // with find: without it a value of 1 would also match 10.
  std::string line(const std::string& family, const std::string& label, int64_t value) {
    return family + "{file=" + metrics::quoteLabelValue(label) + "} " + std::to_string(value) + "\n";
  }
  // A certificate's readable and notAfter samples, each somewhere in `text`.
  void expectCertificate(const std::string& text, const std::string& label, int64_t notAfter) {
    EXPECT_NE(text.find(line("vostrel_certificate_readable", label, 1)), std::string::npos) << label << "\n" << text;
    EXPECT_NE(text.find(line("vostrel_certificate_not_after_seconds", label, notAfter)), std::string::npos)
        << label << "\n" << text;
  }

  ScratchDirectory scratch_;
  NodeFormats made_;
  // Both dates are in seconds, the unit of the published not_after samples.
  int64_t leafNotAfter_ = 0;
  int64_t caNotAfter_ = 0;
};

TEST_F(WatchFormatsTest, AKafkaNodePublishesEachCertificateAndTheCrl) {
  const std::string d = scratch_.path();
  // The JKS keystore is deliberately listed without a passphrase file while the truststore has
  // one: both must be published, and the empty standard error below shows that the missing
  // passphrase draws no complaint.
  const ProcessResult run = watch("jks passphrase-file=" + d + "/kafka.pass " + d + "/kafka.server.truststore.jks\n" +
                                  "jks " + d + "/kafka.server.keystore.jks\n" + "pkcs12 passphrase-file=" + d +
                                  "/kafka.pass " + d + "/kafka.server.keystore.p12\n" + "der " + d + "/broker.cer\n" +
                                  "pkcs7 " + d + "/chain.p7b\n" + "pkcs7 " + d + "/chain.p7c\n" + "crl " + d +
                                  "/crl.pem\n");
  EXPECT_EQ(run.standardError, "");
  const std::string crl = shellOutput("openssl crl -in " + d + "/crl.pem -noout -lastupdate -nextupdate");
  // The output holds one date per line, the CRL's last update first, so the first line feed splits
  // it into the two dates.
  const int64_t thisUpdate = opensslDate(crl.substr(0, crl.find('\n')));
  const int64_t nextUpdate = opensslDate(crl.substr(crl.find('\n') + 1));
  // The CRL is valid for 180 days, 15,552,000 seconds. This checks the two parsed dates against
  // each other before they serve as expected values.
  EXPECT_EQ(nextUpdate - thisUpdate, 180 * 86400);
  // keytool lists the same certificates as openssl shows them: the chain
  // under the key entry is the leaf, then the CA.
  const std::string listed = shellOutput("keytool -list -rfc -keystore " + d + "/kafka.server.keystore.jks -storepass " +
                                   kNodePassphrase + " 2>&1");
  // The inner find passes the end of the first certificate, so the outer one lands on the start of
  // the second. If either marker is missing the result is npos, and the assertion stops the test
  // before substr could throw on it.
  const size_t second = listed.find("-----BEGIN CERTIFICATE-----", listed.find("-----END CERTIFICATE-----"));
  ASSERT_NE(second, std::string::npos) << listed;
  // This text runs on into the second certificate, so the check relies on the first one in it
  // being read.
  EXPECT_EQ(openSslNotAfter(listed.substr(listed.find("-----BEGIN CERTIFICATE-----"))), leafNotAfter_);
  EXPECT_EQ(openSslNotAfter(listed.substr(second)), caNotAfter_);

  const std::string ca = readFile(d + "/ca.pem");
  const std::string leaf = readFile(d + "/leaf.pem");
  // Labels start with the file name. A JKS key entry numbers its chain after the alias (kafka:1,
  // kafka:2), while in the PKCS#12 file the leaf goes by its alias and the CA by its position, 2.
  // The alias root:2026 shows that a colon inside an alias is kept.
  const std::string expected =
      watchLines({{"kafka.server.truststore.jks:caroot", ca},
                  {"kafka.server.truststore.jks:root:2026", leaf},
                  {"kafka.server.keystore.jks:kafka:1", leaf},
                  {"kafka.server.keystore.jks:kafka:2", ca},
                  {"kafka.server.keystore.p12:kafka", leaf},
                  {"kafka.server.keystore.p12:2", ca},
                  {"broker.cer", leaf},
                  {"chain.p7b:1", leaf},
                  {"chain.p7b:2", ca},
                  {"chain.p7c:1", leaf},
                  {"chain.p7c:2", ca}}) +
      watchFamilyHeader("vostrel_crl_readable") + line("vostrel_crl_readable", "crl.pem", 1) +
      watchFamilyHeader("vostrel_crl_this_update_seconds") +
      line("vostrel_crl_this_update_seconds", "crl.pem", thisUpdate) +
      watchFamilyHeader("vostrel_crl_next_update_seconds") +
      line("vostrel_crl_next_update_seconds", "crl.pem", nextUpdate);
  // Comparing the whole text also catches extra, missing or reordered series, which a search for
  // single lines would not. The timestamp is removed because it depends on when the run took
  // place.
  EXPECT_EQ(withoutWatchTimestamp(readFile(scratch_ / "c.prom")), expected);
  EXPECT_EQ(written(run).find(kNodePassphrase), std::string::npos);
}

// Each hostile or wrongly opened keystore is one series at 0 with one clear
// reason in the journal; the good files beside them are published.
TEST_F(WatchFormatsTest, HostileKeystoresReadZeroWithOneReason) {
  const std::string d = scratch_.path();
  const std::string keystore = readFile(d + "/kafka.server.keystore.p12");
  writeFile(d + "/truncated.p12", keystore.substr(0, keystore.size() / 2));
  // 100,000 bags are far over the limit of 4,096 that the reason names, and the 1,000 nested
  // levels below are far over its 32.
  writeFile(d + "/many.p12", manyBagsPfx(100'000));
  writeFile(d + "/nested.p12", nestedIndefiniteBer(1000));
  // A copy under another name is needed because broker.cer is one of the good files in each case's
  // config: the same label would otherwise be expected at both 0 and 1.
  writeFile(d + "/copy.cer", readFile(d + "/broker.cer"));
  const std::string truststore = readFile(d + "/kafka.server.truststore.jks");
  // The last 20 bytes of a JKS file are its digest, so cutting 40 also removes 20 bytes of the
  // last certificate. That is why the expected reason speaks of a certificate and not of the
  // digest.
  writeFile(d + "/truncated.jks", truststore.substr(0, truststore.size() - 40));
  writeFile(d + "/crl.der", shellOutput("openssl crl -in " + d + "/crl.pem -outform DER").substr(0, 30));
  // An empty reason or advice matches anything, so such a case leaves that end of the journal line
  // unchecked. The label is the bare file name, or the pattern itself when it matches no file.
  const struct {
    std::string line;
    std::string label;
    std::string reason;  // the start of the journal's reason
    bool crl = false;
    std::string advice = "";  // what else the reason says, for a file of another kind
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
      {"der " + d + "/kafka.server.keystore.p12", "kafka.server.keystore.p12", "the DER is malformed", false,
       "; the file looks like a PKCS#12 keystore, which the line \"pkcs12 passphrase-file=/PATH " + d +
           "/kafka.server.keystore.p12\" reads\n"},
      {"bundle " + d + "/chain.p7c", "chain.p7c", "", false,
       "; the file looks like a DER PKCS#7 bundle, which the line \"pkcs7 " + d + "/chain.p7c\" reads\n"},
      {"kubeconfig " + d + "/kafka.server.truststore.jks", "kafka.server.truststore.jks", "", false,
       "; the file looks like a JKS keystore, which the line \"jks " + d + "/kafka.server.truststore.jks\" reads\n"},
      {"crl " + d + "/chain.p7b", "chain.p7b", "", true,
       "; the file looks like a PEM PKCS#7 bundle, which the line \"pkcs7 " + d + "/chain.p7b\" reads\n"},
      {"jks " + d + "/copy.cer", "copy.cer", "", false,
       "; the file looks like a DER certificate, which the line \"der " + d + "/copy.cer\" reads\n"},
      {d + "/kafka.server.keystore.p12", "kafka.server.keystore.p12",
       "the file is a PKCS#12 keystore, not a PEM certificate; the launcher reads it with the config line "
       "\"pkcs12 passphrase-file=/PATH " + d + "/kafka.server.keystore.p12\""},
      {"crl " + d + "/crl.der", "crl.der", "truncated: the CRL ends inside its CertificateList", true},
      {"crl " + d + "/missing.crl", "missing.crl", "the file does not exist", true},
      {"crl " + d + "/none-*.crl", "none-*.crl", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // The launcher journals changes against the states kept here. Several cases use the same
    // keystore and all read 0, so with old states a later case could find no line to check.
    std::filesystem::remove_all(scratch_ / "run");
    // The bad file comes first, so the good ones are published only if the run goes on after the
    // failure.
    const ProcessResult run = watch(c.line + "\n" + d + "/ca.pem\nder " + d + "/broker.cer\n");
    const std::string text = withoutWatchTimestamp(readFile(scratch_ / "c.prom"));
    const std::string family = c.crl ? "vostrel_crl_readable" : "vostrel_certificate_readable";
    EXPECT_NE(text.find(line(family, c.label, 0)), std::string::npos) << text;
    expectCertificate(text, "ca.pem", caNotAfter_);
    expectCertificate(text, "broker.cer", leafNotAfter_);
    // One series for the file, one line for it in the journal.
    EXPECT_EQ(text.find(metrics::quoteLabelValue(c.label).substr(0, c.label.size() + 1) + ":"), std::string::npos)
        << text;
    // No label in the table holds a colon, so find gives npos and the whole label becomes the file
    // name in the path.
    const std::string prefix = metrics::quoteLabelValue(d + "/" + c.label.substr(0, c.label.find(':'))) +
                               ": readable 0: " + c.reason;
    // Calling rfind with position 0 tests only the start of the text. Together with the count of
    // one line feed, it ensures that the reason and the advice checked at the end belong to the
    // same line.
    EXPECT_EQ(run.standardError.rfind(prefix, 0), 0u) << run.standardError;
    EXPECT_EQ(std::count(run.standardError.begin(), run.standardError.end(), '\n'), 1) << run.standardError;
    EXPECT_TRUE(run.standardError.ends_with(c.advice)) << run.standardError;
    EXPECT_EQ(written(run).find(kNodePassphrase), std::string::npos);
    // A passphrase that fails to open the keystore is still a secret, so it must not appear
    // either.
    EXPECT_EQ(written(run).find(kWrongNodePassphrase), std::string::npos);
  }
}

// Java aliases are any text: one with ':' and one with a NUL (modified
// UTF-8's C0 80) are labelled and named with the textfile's own quoting.
TEST_F(WatchFormatsTest, KeystoreAliasesOfAnyBytesAreQuoted) {
  const std::string d = scratch_.path();
  const std::string der = readFile(d + "/broker.cer");
  // JKS numbers are big-endian: u16(5) gives the bytes 00 05, and u32 joins two such halves, high
  // half first.
  const auto u16 = [](size_t value) { return std::string{static_cast<char>(value >> 8), static_cast<char>(value)}; };
  const auto u32 = [&](size_t value) { return u16(value >> 16) + u16(value & 0xffff); };
  // The header is the magic number, version 2 and the count of entries, which must match the
  // number of aliases in the loop.
  std::string jks = std::string("\xfe\xed\xfe\xed", 4) + u32(2) + u32(2);
  for (const std::string& alias : {std::string("a:b"), std::string("nul\xc0\x80here", 9)}) {
    // Each entry is tag 2 for a trusted certificate, the alias with its length in bytes, an 8-byte
    // date, the certificate type and the DER with its length. The second alias counts 9 bytes, as
    // its encoded NUL takes two.
    jks += u32(2) + u16(alias.size()) + alias + std::string(8, '\0') + u16(5) + "X.509" + u32(der.size()) + der;
  }
  jks += std::string(20, '\0');  // the digest, unchecked without a passphrase
  writeFile(d + "/odd.jks", jks);
  static_cast<void>(watch("jks " + d + "/odd.jks\n"));
  const std::string text = readFile(scratch_ / "c.prom");
  // The explicit length, 8 for "odd.jks:" plus 3, 1 and 4, is needed because a plain C string
  // would end at the NUL.
  const std::string nul("odd.jks:nul\0here", 16);
  expectCertificate(text, "odd.jks:a:b", leafNotAfter_);
  expectCertificate(text, nul, leafNotAfter_);
  // In a raw string both backslashes are literal, so the textfile must hold two of them before
  // x00: the escape for the NUL has its own backslash escaped as a label value requires.
  EXPECT_NE(text.find(R"({file="odd.jks:nul\\x00here"} 1)"), std::string::npos) << text;
  EXPECT_EQ(text.find('\0'), std::string::npos);
}

}  // namespace
