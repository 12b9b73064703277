#include "watch/kubeconfig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inspection/testing/openssl_pem.h"
#include "tests/openssl_certificates.h"

namespace watch {

namespace {

constexpr size_t kEnough = 100;

// One entry as a line: "LIST POSITION NAME: FIELD ..." and what it holds.
std::string summary(const KubeconfigEntry& entry) {
  std::string line = entry.list == KubeconfigList::kClusters ? "clusters " : "users ";
  line.append(std::to_string(entry.position)).append(" ").append(entry.name).append(": ").append(entry.field);
  switch (entry.source) {
    case KubeconfigSource::kData:
      line.append(" ").append(std::to_string(entry.inspection.readable));
      line.append(" ").append(std::to_string(entry.inspection.notAfter));
      if (!entry.reason.empty()) line += ": " + entry.reason;
      break;
    case KubeconfigSource::kFile:
      line += " file " + entry.file;
      break;
    case KubeconfigSource::kRefused:
      line += " refused: " + entry.reason;
      break;
  }
  return line;
}

std::vector<std::string> summaries(const KubeconfigReading& reading) {
  std::vector<std::string> lines;
  for (const KubeconfigEntry& entry : reading.entries) lines.push_back(summary(entry));
  return lines;
}

class ReadKubeconfig : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ca_ = openSslCertificatePem(1893456000, "kubernetes");
    client_ = openSslCertificatePem(1798761600, "kubernetes-admin");
    ASSERT_FALSE(ca_.empty());
    ASSERT_FALSE(client_.empty());
    caNotAfter_ = std::to_string(*openSslNotAfter(ca_));
    clientNotAfter_ = std::to_string(*openSslNotAfter(client_));
  }
  static std::string ca_, client_, caNotAfter_, clientNotAfter_;
};
std::string ReadKubeconfig::ca_, ReadKubeconfig::client_, ReadKubeconfig::caNotAfter_,
    ReadKubeconfig::clientNotAfter_;

std::string usersNamingFiles(size_t count) {
  std::string yaml = "users:\n";
  for (size_t i = 0; i < count; ++i) yaml += "- user: {client-certificate: a}\n";
  return yaml;
}

// A private key's words: they must reach nothing the reader gives.
const std::string kFakeKey =
    "-----BEGIN EC PRIVATE KEY-----\n" + pemtest::opensslBase64("FAKE-KEY-MATERIAL-0123456789") + "\n-----END EC PRIVATE KEY-----\n";

TEST_F(ReadKubeconfig, Entries) {
  const std::string caData = pemtest::opensslBase64(ca_);
  const std::string clientData = pemtest::opensslBase64(client_);
  const std::string keyData = pemtest::opensslBase64(kFakeKey);
  const struct {
    std::string name;
    std::string yaml;
    std::vector<std::string> entries;
  } cases[] = {
      {"kubeadm's admin.conf",
       "apiVersion: v1\nclusters:\n- cluster:\n    certificate-authority-data: " + caData +
           "\n    server: https://10.0.0.1:6443\n  name: kubernetes\ncontexts:\n- context:\n    cluster: kubernetes\n"
           "    user: kubernetes-admin\n  name: kubernetes-admin@kubernetes\ncurrent-context: "
           "kubernetes-admin@kubernetes\nkind: Config\npreferences: {}\nusers:\n- name: kubernetes-admin\n  user:\n"
           "    client-certificate-data: " + clientData + "\n    client-key-data: " + keyData + "\n",
       {"clusters 1 kubernetes: certificate-authority-data 1 " + caNotAfter_,
        "users 1 kubernetes-admin: client-certificate-data 1 " + clientNotAfter_}},
      {"kubelet.conf names its files; users before clusters, keys in any order",
       "users:\n- user:\n    client-key: /var/lib/kubelet/pki/kubelet-client-current.pem\n"
       "    client-certificate: /var/lib/kubelet/pki/kubelet-client-current.pem\n  name: default-auth\n"
       "clusters:\n- name: default-cluster\n  cluster: {certificate-authority: pki/ca.crt, server: x}\n",
       {"clusters 1 default-cluster: certificate-authority file pki/ca.crt",
        "users 1 default-auth: client-certificate file /var/lib/kubelet/pki/kubelet-client-current.pem"}},
      {"flow style, quoted keys and values",
       "{\"users\": [{\"name\": \"a b\", \"user\": {\"client-certificate-data\": \"" + clientData + "\"}}]}",
       {"users 1 a b: client-certificate-data 1 " + clientNotAfter_}},
      {"embedded data wins over a file; the first of a key given twice counts",
       "users:\n- name: u\n  user:\n    client-certificate: /x.pem\n    client-certificate-data: " + clientData +
           "\n    client-certificate-data: '!'\n",
       {"users 1 u: client-certificate-data 1 " + clientNotAfter_}},
      {"no name, an empty name, a null name; positions count every item",
       "users:\n- token: abc\n- user: {client-certificate: a.pem}\n- name: ''\n  user: {client-certificate: b.pem}\n"
       "- name: ~\n  user: {client-certificate: c.pem}\n- just a scalar\n- name: [x]\n  user: {client-certificate: d}\n",
       {"users 2 : client-certificate file a.pem", "users 3 : client-certificate file b.pem",
        "users 4 : client-certificate file c.pem", "users 6 : client-certificate file d"}},
      {"a user without a certificate has no entry; a key is never decoded",
       "users:\n- name: token-only\n  user:\n    token: secret\n    client-key-data: '!!! not base64 !!!'\n"
       "- name: ok\n  user: {client-certificate: ok.pem, client-key-data: " + keyData + "}\n",
       {"users 2 ok: client-certificate file ok.pem"}},
      {"a blanked or null certificate is refused, unless the other key holds one",
       "users:\n- name: nulls\n  user: {client-certificate-data: null, client-certificate: \"\"}\n"
       "- name: quoted\n  user: {client-certificate-data: \"\"}\n"
       "- name: bare\n  user:\n    client-certificate-data:\n"
       "- name: tilde\n  user: {client-certificate: ~}\n"
       "- name: tagged\n  user: {client-certificate-data: !!null x}\n"
       "- name: bare tag\n  user: {client-certificate-data: !foo }\n"
       "- name: a text\n  user: {client-certificate: !!str null}\n"
       "- name: other\n  user: {client-certificate-data: '', client-certificate: other.pem}\n"
       "clusters:\n- name: c\n  cluster: {certificate-authority: NULL, certificate-authority-data: " + caData +
           "}\n",
       {"clusters 1 c: certificate-authority-data 1 " + caNotAfter_,
        "users 1 nulls: client-certificate-data refused: client-certificate-data is null",
        "users 2 quoted: client-certificate-data refused: client-certificate-data is empty",
        "users 3 bare: client-certificate-data refused: client-certificate-data is null",
        "users 4 tilde: client-certificate refused: client-certificate is null",
        "users 5 tagged: client-certificate-data refused: client-certificate-data is null",
        "users 6 bare tag: client-certificate-data refused: client-certificate-data is empty",
        "users 7 a text: client-certificate file null",
        "users 8 other: client-certificate file other.pem"}},
      {"aliases are not followed; lists and mappings are no values",
       "clusters:\n- name: c\n  cluster: &c {certificate-authority-data: " + caData +
           "}\n- name: d\n  cluster: *c\nusers:\n- name: a\n  user: {client-certificate-data: *x}\n"
           "- name: l\n  user: {client-certificate: [a, b]}\n- name: m\n  user: {client-certificate-data: {a: b}}\n",
       {"clusters 1 c: certificate-authority-data 1 " + caNotAfter_,
        "clusters 2 d: cluster refused: cluster is an alias, which is not followed",
        "users 1 a: client-certificate-data refused: client-certificate-data is an alias, which is not followed",
        "users 2 l: client-certificate refused: client-certificate is a list, not a single value",
        "users 3 m: client-certificate-data refused: client-certificate-data is a mapping, not a single value"}},
      {"invalid base64, and base64 that holds no certificate",
       "users:\n- name: bad\n  user: {client-certificate-data: \"QUJD!RA==\"}\n"
       "- name: short\n  user: {client-certificate-data: QUJDRA=}\n"
       "- name: text\n  user: {client-certificate-data: " + pemtest::opensslBase64("hello\n") + "}\n",
       {"users 1 bad: client-certificate-data 0 0: client-certificate-data is not valid base64: its byte 5 cannot "
        "stand there",
        "users 2 short: client-certificate-data 0 0: client-certificate-data is not valid base64: its digits and "
        "\"=\" padding do not end a group of four",
        "users 3 text: client-certificate-data 0 0: client-certificate-data: no line starts with \"-----BEGIN \": "
        "the file holds no PEM block"}},
      {"a key where the certificate belongs",
       "users:\n- name: swapped\n  user: {client-certificate-data: " + keyData + "}\n",
       {"users 1 swapped: client-certificate-data 0 0: client-certificate-data: the first PEM block is labelled "
        "\"EC PRIVATE KEY\" (line 1), not a certificate; only the first block counts, so put the certificate first "
        "or name the certificate's own file"}},
      {"a path holding NUL", "users:\n- name: n\n  user: {client-certificate: \"a\\0b\"}\n",
       {"users 1 n: client-certificate refused: client-certificate holds a NUL byte, which no path holds"}},
      {"only the first document",
       "users:\n- name: a\n  user: {client-certificate: a.pem}\n---\nusers: [\n",
       {"users 1 a: client-certificate file a.pem"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const KubeconfigReading reading = readKubeconfig(c.yaml, kEnough, pem::detectVectorLevel());
    EXPECT_EQ(reading.error, "");
    const std::vector<std::string> lines = summaries(reading);
    EXPECT_EQ(lines, c.entries);
    for (const std::string& line : lines) {
      EXPECT_EQ(line.find("FAKE-KEY"), std::string::npos);
      EXPECT_EQ(line.find(pemtest::opensslBase64("FAKE-KEY-MATERIAL-0123456789")), std::string::npos);
      EXPECT_EQ(line.find(keyData), std::string::npos);
      EXPECT_EQ(line.find("secret"), std::string::npos);
    }
  }
}

// A file that gives no entry says why, by position and libyaml's words,
// never by its content.
TEST_F(ReadKubeconfig, NoEntries) {
  const std::string none =
      "the kubeconfig names no certificate: no cluster has certificate-authority-data or certificate-authority, "
      "no user client-certificate-data or client-certificate";
  const std::string nests = "the YAML nests deeper than 64 levels";
  const std::string stretch =
      "a single value or comment of the file is longer than 1 MiB, more than a kubeconfig holds";
  const std::string users = "users:\n- name: a\n  user: {client-certificate: a.pem}\n";
  // Past the parser's own buffer, which the bound allows for.
  const size_t overStretch = kMaxKubeconfigStretchBytes + 100000;
  const struct {
    std::string name;
    std::string yaml;
    std::string error;
  } cases[] = {
      {"empty", "", "the file holds no YAML document"},
      {"comments alone", "# nothing\n\n", "the file holds no YAML document"},
      {"a certificate file", client_, "the YAML document is not a mapping, so the file is no kubeconfig"},
      {"a list", "- users\n", "the YAML document is not a mapping, so the file is no kubeconfig"},
      {"no users", "apiVersion: v1\nclusters:\n- name: k\n  cluster: {server: https://k}\nusers: []\n", none},
      {"users not a list", "users: {name: a, user: {client-certificate: a.pem}}\n", none},
      {"an unclosed list", "users: [\n  {name: SECRET-NAME}\n",
       "the file is not valid YAML: did not find expected ',' or ']' (line 3, column 1), while parsing a flow "
       "sequence (line 1, column 8)"},
      {"a tab for indentation", "users:\n\t- name: SECRET-NAME\n",
       "the file is not valid YAML: found character that cannot start any token (line 2, column 1), while "
       "scanning for the next token (line 2, column 1)"},
      {"text after the document's mapping", "users: []\n]SECRET\n",
       "the file is not valid YAML: did not find expected key (line 2, column 1), while parsing a block mapping "
       "(line 1, column 1)"},
      {"not UTF-8", "users: [\xff]\n", "the file is not valid YAML: invalid leading UTF-8 octet (byte 9)"},
      {"nested deeper than the bound", "users: " + std::string(70, '[') + std::string(70, ']'), nests},
      {"nested deep where it is skipped", "other: " + std::string(65, '[') + std::string(65, ']') + "\n" + users, nests},
      {"a comment longer than a stretch", std::string("#") + std::string(overStretch, 'x') + "\n" + users,
       stretch},
      {"a value longer than a stretch", "other: " + std::string(overStretch, 'x') + "\n" + users,
       stretch},
      {"more entries than allowed", usersNamingFiles(kEnough + 1),
       "the kubeconfig names more than 100 certificates, more than a run publishes for one file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const KubeconfigReading reading = readKubeconfig(c.yaml, kEnough, pem::detectVectorLevel());
    EXPECT_EQ(reading.error, c.error);
    EXPECT_TRUE(reading.entries.empty());
  }
}

// Up to a stretch, a comment or a value is read; and as many entries as allowed.
TEST_F(ReadKubeconfig, WithinTheBounds) {
  const std::string list = usersNamingFiles(kEnough);
  const std::string comment = std::string("#") + std::string(kMaxKubeconfigStretchBytes - 100000, 'x') + "\n";
  const std::string deep = "other: " + std::string(63, '[') + std::string(63, ']') + "\n";
  for (const std::string& yaml : {list, comment + list, deep + list}) {
    const KubeconfigReading reading = readKubeconfig(yaml, kEnough, pem::detectVectorLevel());
    EXPECT_EQ(reading.error, "");
    EXPECT_EQ(reading.entries.size(), kEnough);
  }
}

}  // namespace

}  // namespace watch
