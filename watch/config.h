#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace watch {

// What a watched pattern names: a certificate file (its first certificate
// counts), a bundle (every certificate block counts) or a kubeconfig (every
// certificate its clusters and users hold or name counts).
enum class EntryKind : uint8_t { kFile, kBundle, kKubeconfig };

struct WatchEntry {
  EntryKind kind = EntryKind::kFile;
  bool optional = false;  // matching nothing is fine
  std::string pattern;
};

struct Config {
  std::vector<WatchEntry> entries;
  std::optional<uint32_t> minElements;  // the last min_elements line
};

struct ConfigResult {
  Config config;
  std::string error;  // empty when the config was understood; else one line
};

// Reads the config `bytes`; `name` is the config's path, which a bad line's
// message begins with.
[[nodiscard]] ConfigResult parseConfig(std::string_view bytes, std::string_view name);

}  // namespace watch
