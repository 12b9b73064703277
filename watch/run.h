#pragma once

#include <string>
#include <string_view>

#include "watch/options.h"

namespace watch {

inline constexpr int kExitPublished = 0;
inline constexpr int kExitNotPublished = 1;

// Appends one of the launcher's lines for standard error: its name, then
// `message` and a line feed, cut as appendLogLine cuts.
void appendMessage(std::string& out, std::string_view message);

// One run: reads the patterns, inspects the files they name (each one series,
// or a bundle's or kubeconfig's one per certificate), labels the series and
// publishes the textfile, then writes to standard error the label lines, one
// line for each series whose readability changed, and keeps the new states.
// Returns the exit status; a failure is one line on standard error.
[[nodiscard]] int runOnce(const WatchOptions& options);

// Runs every options.intervalSeconds until SIGTERM or SIGINT, which end the
// process at once with status 0.
[[noreturn]] void runEvery(const WatchOptions& options);

}  // namespace watch
