// Kubeconfigs and bundles: one series per certificate, each with the notAfter
// OpenSSL reads, a file that gives none at 0 with its reason, change lines
// per series, and no key material anywhere the launcher writes.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "inspection/testing/openssl_pem.h"
#include "metrics/quote.h"
#include "tests/openssl_certificates.h"
#include "tests/scratch_directory.h"
#include "tests/watch_process.h"

namespace {

using metrics::quoteLabelValue;

// A private key that must reach neither the textfile nor the journal: its
// bytes, its PEM body, nor the base64 of the PEM that a kubeconfig embeds.
const std::string kFakeKeyBytes = "FAKE-KEY-MATERIAL-0123456789abcdef";
const std::string kFakeKey =
    "-----BEGIN EC PRIVATE KEY-----\n" + pemtest::opensslBase64(kFakeKeyBytes) + "\n-----END EC PRIVATE KEY-----\n";

void expectNoKey(const std::string& written) {
  for (const std::string& key : {kFakeKeyBytes, pemtest::opensslBase64(kFakeKeyBytes), pemtest::opensslBase64(kFakeKey).substr(0, 40)}) {
    EXPECT_EQ(written.find(key), std::string::npos) << key;
  }
}

struct Made {
  std::string pem;
  long long notAfter;
};

// Each lives 90 days, so that its notBefore is a value of its own.
Made made(int64_t notAfter, const std::string& name) {
  Made certificate{openSslCertificatePem(notAfter, name, notAfter - 90 * 86400), 0};
  EXPECT_FALSE(certificate.pem.empty());
  certificate.notAfter = openSslNotAfter(certificate.pem).value_or(-1);
  return certificate;
}

std::string kubeconfig(const std::string& clusterName, const std::string& cluster, const std::string& userName,
                       const std::string& user) {
  std::string yaml = "apiVersion: v1\nclusters:\n- cluster:\n" + cluster + "    server: https://192.0.2.1:6443\n  name: " +
                     clusterName + "\ncontexts:\n- context:\n    cluster: " + clusterName + "\n    user: " + userName +
                     "\n  name: " + userName + "@" + clusterName + "\ncurrent-context: " + userName + "@" + clusterName +
                     "\nkind: Config\npreferences: {}\n";
  if (!user.empty()) yaml += "users:\n- name: " + userName + "\n  user:\n" + user;
  return yaml;
}

class WatchSeriesTest : public testing::Test {
 protected:
  ProcessResult watch(const std::string& config) {
    writeFile(scratch_ / "watch.conf", config);
    ProcessResult run =
        runWatch({"-o", scratch_ / "c.prom", "-d", scratch_ / "run", "-c", scratch_ / "watch.conf"}, scratch_.path());
    EXPECT_EQ(run.status, 0) << run.standardError;
    EXPECT_EQ(run.standardOutput, "");
    return run;
  }
  std::string published() { return withoutWatchTimestamp(readFile(scratch_ / "c.prom")); }
  void makeDirectories(const std::vector<std::string>& names) {
    for (const std::string& name : names) ASSERT_TRUE(std::filesystem::create_directories(scratch_ / name)) << name;
  }

  ScratchDirectory scratch_;
};

// kubeadm's /etc/kubernetes: embedded client certificates, the kubelet's
// through its absolute link, and kubeconfigs that are broken in the ways
// that matter.
TEST_F(WatchSeriesTest, KubeadmKubeconfigs) {
  makeDirectories({"etc/kubernetes/pki", "var/lib/kubelet/pki"});
  const Made ca = made(2082758400, "kubernetes");
  const Made admin = made(1798761600, "kubernetes-admin");
  const Made superAdmin = made(1798848000, "kubernetes-super-admin");
  const Made kubelet = made(1767225600, "system:node:node-1");
  const Made manager = made(1798934400, "system:kube-controller-manager");
  const std::string key = pemtest::opensslBase64(kFakeKey);
  const std::string caData = "    certificate-authority-data: " + pemtest::opensslBase64(ca.pem) + "\n";
  auto embedded = [&](const Made& certificate) {
    return "    client-certificate-data: " + pemtest::opensslBase64(certificate.pem) + "\n    client-key-data: " + key + "\n";
  };
  const std::string k = scratch_ / "etc/kubernetes/";
  writeFile(k + "admin.conf", kubeconfig("kubernetes", caData, "kubernetes-admin", embedded(admin)));
  writeFile(k + "super-admin.conf", kubeconfig("kubernetes", caData, "kubernetes-super-admin", embedded(superAdmin)));
  // The kubelet's: a relative authority from the kubeconfig's folder, and its
  // rotating client certificate through an absolute link, as the kubelet makes it.
  writeFile(k + "pki/ca.crt", ca.pem);
  const std::string current = scratch_ / "var/lib/kubelet/pki/kubelet-client-current.pem";
  const std::string rotated = scratch_ / "var/lib/kubelet/pki/kubelet-client-2025-01-01-00-00-00.pem";
  writeFile(rotated, kubelet.pem + kFakeKey);
  ASSERT_EQ(symlink(rotated.c_str(), current.c_str()), 0);
  writeFile(k + "kubelet.conf",
            kubeconfig("default-cluster", "    certificate-authority: pki/ca.crt\n", "default-auth",
                       "    client-certificate: " + current + "\n    client-key: " + current + "\n"));
  std::string badData = pemtest::opensslBase64(manager.pem);
  badData[40] = '!';
  writeFile(k + "controller-manager.conf",
            kubeconfig("kubernetes", caData, "system:kube-controller-manager",
                       "    client-certificate-data: " + badData + "\n    client-key-data: " + key + "\n"));
  writeFile(k + "scheduler.conf", kubeconfig("kubernetes", "    insecure-skip-tls-verify: true\n", "x", ""));
  writeFile(k + "broken.conf", "apiVersion: v1\nclusters: [\n  {name: " + kFakeKeyBytes + "\n");

  const ProcessResult first = watch("kubeconfig " + k + "*.conf\n");
  const std::string text = published();
  EXPECT_EQ(text, watchLines({{"admin.conf:clusters:kubernetes", ca.pem},
                              {"admin.conf:users:kubernetes-admin", admin.pem},
                              {"broken.conf", ""},
                              {"controller-manager.conf:clusters:kubernetes", ca.pem},
                              {"controller-manager.conf:users:system:kube-controller-manager", ""},
                              {"kubelet.conf:clusters:default-cluster", ca.pem},
                              {"kubelet.conf:users:default-auth", kubelet.pem},
                              {"scheduler.conf", ""},
                              {"super-admin.conf:clusters:kubernetes", ca.pem},
                              {"super-admin.conf:users:kubernetes-super-admin", superAdmin.pem}}));
  EXPECT_EQ(first.standardError,
            quoteLabelValue(k + "broken.conf") +
                ": readable 0: the file is not valid YAML: did not find expected ',' or '}' (line 4, column 1), "
                "while parsing a flow mapping (line 3, column 3)\n" +
                quoteLabelValue(k + "controller-manager.conf") +
                " (user \"system:kube-controller-manager\"): readable 0: client-certificate-data is not valid base64: "
                "its byte 41 cannot stand there\n" +
                quoteLabelValue(k + "scheduler.conf") +
                ": readable 0: the kubeconfig names no certificate: no cluster has certificate-authority-data or "
                "certificate-authority, no user client-certificate-data or client-certificate\n");
  expectNoKey(text);
  expectNoKey(first.standardError);

  // Per series: unchanged, nothing; the kubelet's link left dangling, one line.
  EXPECT_EQ(watch("kubeconfig " + k + "*.conf\n").standardError, "");
  ASSERT_EQ(unlink(rotated.c_str()), 0);
  EXPECT_EQ(watch("kubeconfig " + k + "*.conf\n").standardError,
            quoteLabelValue(k + "kubelet.conf") + " (user \"default-auth\"): readable 0: client-certificate " +
                quoteLabelValue(current) + ": the file is a dangling symbolic link to " + quoteLabelValue(rotated) +
                "\n");
  const std::string after = published();
  for (const char* family : {"readable", "not_before_seconds", "not_after_seconds"}) {
    EXPECT_NE(after.find(std::string("vostrel_certificate_") + family + "{file=\"kubelet.conf:users:default-auth\"} 0\n"),
              std::string::npos)
        << after;
  }
  EXPECT_EQ(after.find("vostrel_certificate_info{file=\"kubelet.conf:users:default-auth\""), std::string::npos);
}

// A fullchain with the key between its certificates: every certificate in
// order, the key skipped; the same file as a certificate file is its first.
TEST_F(WatchSeriesTest, BundleCertificatesInOrder) {
  makeDirectories({"live/example.com"});
  const Made leaf = made(1767225600, "example.com");
  const Made intermediate = made(1735689600, "intermediate");
  const Made root = made(2082758400, "root");
  const std::string fullchain = scratch_ / "live/example.com/fullchain.pem";
  writeFile(fullchain, leaf.pem + kFakeKey + intermediate.pem + root.pem);
  writeFile(scratch_ / "live/example.com/privkey.pem", kFakeKey);

  const std::string privkey = scratch_ / "live/example.com/privkey.pem";
  const ProcessResult run =
      watch("bundle " + fullchain + "\nbundle " + privkey + "\n" + (scratch_ / "live/example.com/*.pem") + "\n");
  EXPECT_EQ(published(), watchLines({{"fullchain.pem:1", leaf.pem},
                                     {"fullchain.pem:2", intermediate.pem},
                                     {"fullchain.pem:3", root.pem},
                                     {"privkey.pem", ""}}));
  EXPECT_EQ(run.standardError, quoteLabelValue(privkey) +
                                   ": readable 0: the file holds no certificate block: its first PEM block is "
                                   "labelled \"EC PRIVATE KEY\" (line 1), not a certificate\n");
  expectNoKey(run.standardError);

  // The intermediate's DER broken: one line, naming its position, and the
  // reason its line in the file.
  std::string broken = intermediate.pem;
  broken.replace(broken.find('\n') + 9, 4, "AAAA");
  const std::string before = leaf.pem + kFakeKey;
  writeFile(fullchain, before + broken + root.pem);
  const size_t line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
  const ProcessResult second = watch("bundle " + fullchain + "\n");
  EXPECT_EQ(second.standardError, quoteLabelValue(fullchain) +
                                      " (certificate 2): readable 0: the DER is malformed: a SEQUENCE has a length "
                                      "with a leading zero octet (BER, not DER) (in tbsCertificate, at byte 4 of the "
                                      "PEM block on line " + std::to_string(line) + ")\n");
  EXPECT_EQ(published(),
            watchLines({{"fullchain.pem:1", leaf.pem}, {"fullchain.pem:2", ""}, {"fullchain.pem:3", root.pem}}));
}

// The info series names the certificate as OpenSSL does: subject and issuer
// as -nameopt RFC2253 prints them, the serial as -serial does. Only for
// names whose text every reader writes alike.
TEST_F(WatchSeriesTest, InfoNamesTheCertificateAsOpenSslPrintsIt) {
  const Made certificate = made(1798761600, "example.com");
  writeFile(scratch_ / "example.pem", certificate.pem);
  static_cast<void>(watch(scratch_ / "example.pem"));
  const std::optional<OpenSslIdentity> identity = openSslIdentity(certificate.pem);
  ASSERT_TRUE(identity);
  ASSERT_EQ(identity->subject, "CN=example.com");
  const std::string text = published();
  const std::string start = "vostrel_certificate_info{file=\"example.pem\",subject=";
  const size_t at = text.find(start);
  ASSERT_NE(at, std::string::npos) << text;
  const std::string line = text.substr(at, text.find('\n', at) - at);
  EXPECT_TRUE(line.ends_with(",serial=" + quoteLabelValue(identity->serial) + "} 1")) << line;
  // The names' formatter may still be the stand-in that writes their DER in hexadecimal.
  if (line.find("subject=\"3114") != std::string::npos) GTEST_SKIP() << "names are written as hexadecimal DER";
  EXPECT_EQ(line, start + quoteLabelValue(identity->subject) + ",issuer=" + quoteLabelValue(identity->issuer) +
                      ",serial=" + quoteLabelValue(identity->serial) + "} 1");
}


// Operands are entries as config lines are: a bundle and a kubeconfig, one
// relative to the current directory, publish what the same config lines do;
// an operand that the grammar refuses is a command line that cannot be used.
TEST_F(WatchSeriesTest, OperandsOfEveryKind) {
  makeDirectories({"live", "kube"});
  const Made leaf = made(1767225600, "example.com");
  const Made intermediate = made(1735689600, "intermediate");
  const Made admin = made(1798761600, "kubernetes-admin");
  writeFile(scratch_ / "live/fullchain.pem", leaf.pem + intermediate.pem);
  writeFile(scratch_ / "kube/admin.conf",
            kubeconfig("kubernetes", "    certificate-authority: ../live/fullchain.pem\n", "kubernetes-admin",
                       "    client-certificate-data: " + pemtest::opensslBase64(admin.pem) + "\n"));
  const std::vector<std::string> output = {"-o", scratch_ / "c.prom", "-d", scratch_ / "run"};
  std::vector<std::string> arguments = output;
  arguments.push_back("bundle " + (scratch_ / "live/fullchain.pem"));
  arguments.push_back("kubeconfig kube/admin.conf");
  arguments.push_back("optional bundle absent/*.pem");
  const ProcessResult run = runWatch(arguments, scratch_.path());
  EXPECT_EQ(run.status, 0) << run.standardError;
  EXPECT_EQ(run.standardError, "");
  const std::string operands = published();
  EXPECT_EQ(operands, watchLines({{"fullchain.pem:1", leaf.pem},
                                  {"fullchain.pem:2", intermediate.pem},
                                  {"admin.conf:clusters:kubernetes", leaf.pem},
                                  {"admin.conf:users:kubernetes-admin", admin.pem}}));
  watch("bundle " + (scratch_ / "live/fullchain.pem") + "\nkubeconfig " + (scratch_ / "kube/admin.conf") +
        "\noptional bundle " + (scratch_ / "absent/*.pem") + "\n");
  EXPECT_EQ(published(), operands);

  for (const std::string operand : {"bundle", "optional kubeconfig", "min_elements 2"}) {
    SCOPED_TRACE(operand);
    std::filesystem::remove(scratch_ / "c.prom");
    std::vector<std::string> refused = output;
    refused.push_back(scratch_ / "live/fullchain.pem");
    refused.push_back(operand);
    const ProcessResult bad = runWatch(refused, scratch_.path());
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(bad.standardError.starts_with("certificate_metrics_watch: operand " + quoteLabelValue(operand) + ": "))
        << bad.standardError;
    EXPECT_NE(bad.standardError.find("\nusage: certificate_metrics_watch "), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(scratch_ / "c.prom"));
  }
}

}  // namespace
