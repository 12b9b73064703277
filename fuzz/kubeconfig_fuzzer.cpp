// The kubeconfig reader. First byte even: the rest is read as a kubeconfig;
// whatever it holds, the reading is entries or one reason, never both, with
// each entry's verdict consistent. First byte odd: the rest is certificates
// (each a length byte pair, a style byte, then the bytes), which are
// embedded as base64 in a kubeconfig of varied shape; each entry's verdict
// must equal inspecting those bytes directly.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "inspection/explain/explain.h"
#include "inspection/inspect.h"
#include "inspection/testing/openssl_pem.h"
#include "watch/kubeconfig.h"

namespace {

using watch::KubeconfigEntry;
using watch::KubeconfigList;
using watch::KubeconfigReading;
using watch::KubeconfigSource;
using watch::readKubeconfig;

constexpr size_t kMaxEntries = 64;

void checkReading(const KubeconfigReading& reading) {
  FUZZ_CHECK(reading.error.empty() != reading.entries.empty());
  FUZZ_CHECK(reading.entries.size() <= kMaxEntries);
  for (char c : reading.error) FUZZ_CHECK(c != '\n');
  for (const KubeconfigEntry& entry : reading.entries) {
    FUZZ_CHECK(entry.position >= 1);
    FUZZ_CHECK(!entry.field.empty());
    const watch::KeptInspection& inspection = entry.inspection;
    FUZZ_CHECK(inspection.readable == 0 || inspection.readable == 1);
    FUZZ_CHECK(inspection.readable == 1 || (inspection.notAfter == 0 && inspection.notBefore == 0));
    FUZZ_CHECK(inspection.infoLabels.empty() == (inspection.readable == 0));
    switch (entry.source) {
      case KubeconfigSource::kData:
        FUZZ_CHECK(entry.reason.empty() == (inspection.readable == 1));
        break;
      case KubeconfigSource::kFile:
        FUZZ_CHECK(inspection.readable == 0 && entry.reason.empty());
        FUZZ_CHECK(!entry.file.empty() && entry.file.find('\0') == std::string::npos);
        break;
      case KubeconfigSource::kRefused:
        FUZZ_CHECK(inspection.readable == 0 && !entry.reason.empty());
        break;
    }
  }
}

// `text` as a YAML value in one of four styles: plain, double-quoted, or a
// literal or folded block of short lines.
std::string valueIn(const std::string& text, unsigned style) {
  if (style == 0) return text;
  if (style == 1) return "\"" + text + "\"";
  std::string block = style == 2 ? "|\n" : ">\n";
  for (size_t at = 0; at < text.size(); at += 64) block += "      " + text.substr(at, 64) + "\n";
  return block;
}

struct Embedded {
  KubeconfigList list;
  std::string bytes;
};

void checkEmbedded(std::string_view input) {
  std::vector<Embedded> embedded;
  std::string clusters = "clusters:\n";
  std::string users = "users:\n";
  while (input.size() >= 3 && embedded.size() < kMaxEntries) {
    const size_t length = static_cast<unsigned char>(input[0]) | static_cast<size_t>(static_cast<unsigned char>(input[1])) << 8;
    const auto style = static_cast<unsigned char>(input[2]);
    input.remove_prefix(3);
    const std::string bytes(input.substr(0, length));
    input.remove_prefix(bytes.size());
    if (bytes.empty()) continue;  // an empty value names nothing
    const auto list = (style & 1) != 0 ? KubeconfigList::kUsers : KubeconfigList::kClusters;
    const std::string value = valueIn(pemtest::opensslBase64(bytes), (style >> 1) & 3u);
    const std::string name = "name: n" + std::to_string(embedded.size()) + "\n";
    const bool named = (style & 8) != 0;
    if (list == KubeconfigList::kClusters) {
      clusters += "- cluster:\n    server: https://x\n    certificate-authority-data: " + value + "\n";
      if (named) clusters += "  " + name;
    } else {
      users += "- ";
      if (named) users += name + "  ";
      users += "user:\n    client-key-data: QUJD\n    client-certificate-data: " + value + "\n";
    }
    embedded.push_back({list, bytes});
  }
  if (embedded.empty()) return;
  const KubeconfigReading reading =
      readKubeconfig("apiVersion: v1\n" + users + clusters, kMaxEntries, pem::detectVectorLevel());
  FUZZ_CHECK(reading.error.empty());
  FUZZ_CHECK(reading.entries.size() == embedded.size());
  // Clusters come first, then users, each in their order.
  size_t next = 0;
  for (KubeconfigList list : {KubeconfigList::kClusters, KubeconfigList::kUsers}) {
    for (Embedded& certificate : embedded) {
      if (certificate.list != list) continue;
      const KubeconfigEntry& entry = reading.entries[next++];
      FUZZ_CHECK(entry.list == list && entry.source == KubeconfigSource::kData);
      std::string& bytes = certificate.bytes;
      const inspection::InspectionDetail direct =
          inspection::inspectCertificateBytes({bytes.data(), bytes.size()}, {}, pem::detectVectorLevel());
      const watch::KeptInspection kept = watch::keepInspection(direct.inspection);
      FUZZ_CHECK(entry.inspection.readable == kept.readable);
      FUZZ_CHECK(entry.inspection.notBefore == kept.notBefore && entry.inspection.notAfter == kept.notAfter);
      FUZZ_CHECK(entry.inspection.infoLabels == kept.infoLabels);
      const std::string reason = direct.inspection.readable == 1 ? "" : explain::explainBytesInspection(bytes, direct);
      FUZZ_CHECK(entry.reason.empty() == reason.empty());
      FUZZ_CHECK(entry.reason.ends_with(reason));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((data[0] & 1) == 0) {
    checkReading(readKubeconfig(rest, kMaxEntries, pem::detectVectorLevel()));
  } else {
    checkEmbedded(rest);
  }
  return 0;
}
