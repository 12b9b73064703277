#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "watch/config.h"

namespace watch {

inline constexpr std::string_view kDefaultConfig = "/etc/certificate_metrics/watch.conf";
inline constexpr std::string_view kDefaultTextfile = "/var/lib/prometheus/node-exporter/certificates.prom";
inline constexpr std::string_view kDefaultRunDirectory = "/run/certificate_metrics";
// A year: longer is surely a slip of the finger.
inline constexpr uint32_t kMaxIntervalSeconds = 31'536'000;

// What the command line asks for; the views point into the argument vector
// or the environment.
struct WatchOptions {
  std::string_view config = kDefaultConfig;
  bool configGiven = false;
  std::string_view textfile = kDefaultTextfile;
  std::string_view runDirectory = kDefaultRunDirectory;
  std::optional<uint32_t> minElements;
  std::optional<uint32_t> intervalSeconds;
  std::vector<WatchEntry> operands;  // each read as a config line is
};

enum class OptionsOutcome { kRun, kHelp, kVersion, kError };

struct ParsedOptions {
  OptionsOutcome outcome = OptionsOutcome::kRun;
  WatchOptions options;
  std::string message;  // the error, one line without its line feed
};

// Reads `arguments`, the argument vector after the program's name, by the
// POSIX utility syntax: options first, grouped or not, a value attached or
// as the next argument, "--" ending them; of long options only --help and
// --version, each alone. `runtimeDirectory` is $RUNTIME_DIRECTORY, or null
// when unset. Each operand is an entry, read by the config's grammar with a
// pattern that may be relative; one that the grammar refuses is an error.
[[nodiscard]] ParsedOptions parseOptions(std::span<const char* const> arguments, const char* runtimeDirectory);

std::string watchUsageText();

}  // namespace watch
