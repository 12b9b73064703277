#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "inspection/inspect.h"
#include "watch/kept_inspection.h"

namespace watch {

// The lists of a kubeconfig that hold certificates.
enum class KubeconfigList : uint8_t { kClusters, kUsers };

// The list's key, "clusters" or "users", and the key of an item's own
// mapping, "cluster" or "user".
std::string_view kubeconfigListKey(KubeconfigList list);
std::string_view kubeconfigItemKey(KubeconfigList list);

// Where an entry's certificate is, and so what the entry holds.
enum class KubeconfigSource : uint8_t {
  kData,     // embedded: already inspected, `inspection` and, when 0, `reason`
  kFile,     // named: `file`, as written, is still to be read
  kRefused,  // cannot be read: `reason`
};

// One certificate of a kubeconfig: a cluster's authority or a user's client
// certificate.
struct KubeconfigEntry {
  KubeconfigList list = KubeconfigList::kClusters;
  uint32_t position = 0;  // in its list, from 1
  std::string name;       // empty when it has none
  KubeconfigSource source = KubeconfigSource::kRefused;
  std::string_view field;  // the key the certificate came from (or would have)
  KeptInspection inspection;
  std::string reason;
  std::string file;
};

struct KubeconfigReading {
  // The clusters' certificates, then the users', each in their list's order.
  std::vector<KubeconfigEntry> entries;
  std::string error;  // why there are no entries, exactly when there are none
};

// The longest stretch of the file that the parser may take in between two
// events (a value, a comment, the blanks between them), besides its own
// buffer of some kilobytes: the memory it needs follows it.
inline constexpr size_t kMaxKubeconfigStretchBytes = size_t{1} << 20;
// Collections within collections; a kubeconfig's certificates sit at four.
inline constexpr uint32_t kMaxKubeconfigDepth = 64;

// Reads the clusters' certificate-authority-data or certificate-authority and
// the users' client-certificate-data or client-certificate from the YAML
// `bytes`, keys in any order, the rest unread: keys, tokens and every other
// value are skipped as the parser passes them, never decoded nor kept.
// Aliases are not followed. Embedded certificates are decoded and inspected
// here at `level`, one at a time, so that memory follows the largest value;
// named files are left to the caller. More than `maxEntries` entries is an
// error.
[[nodiscard]] KubeconfigReading readKubeconfig(std::string_view bytes, size_t maxEntries, pem::VectorLevel level);

}  // namespace watch
