#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "watch/sources/sources.h"

namespace watch {

// One watched pattern: its kind, the options its line gave and whether
// matching nothing is fine.
struct WatchEntry {
  const sources::Source* source = &sources::kFile;
  bool optional = false;
  std::string pattern;
  std::vector<sources::GivenOption> options = {};
};

// A config is read whole and each entry kept with its pattern: beyond these
// the run ends with one line, so that a config written by mistake (or by
// another) cannot take the run's memory.
inline constexpr size_t kMaxConfigBytes = size_t{4} << 20;
inline constexpr size_t kMaxConfigEntries = 10000;

struct Config {
  std::vector<WatchEntry> entries;
  std::optional<uint32_t> minElements;  // the last min_elements line
};

struct ConfigResult {
  Config config;
  std::string error;  // empty when the config was understood; else one line
};

// Reads the config `bytes` by the grammar of the kinds `kinds`; `name` is the
// config's path, which a bad line's message begins with. One entry more than
// kMaxConfigEntries is an error, found as it is read.
[[nodiscard]] ConfigResult parseConfig(std::string_view bytes, std::string_view name,
                                       std::span<const sources::Source* const> kinds = sources::sources());

// The line for a config over kMaxConfigBytes.
[[nodiscard]] std::string configTooLarge(std::string_view name);

// Reads a launcher operand as a config line of the kinds `kinds` but for
// min_elements, with a pattern that may be relative; an operand that starts
// with no keyword is a plain pattern whole. The reason it cannot otherwise.
[[nodiscard]] bool parseOperand(std::string_view operand, std::span<const sources::Source* const> kinds,
                                WatchEntry& entry, std::string& why);

}  // namespace watch
