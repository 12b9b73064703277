#pragma once

#include <string>
#include <string_view>

#include "watch/descriptor.h"

namespace watch {

// How long a run waits for another that holds the run directory.
inline constexpr int kLockWaitMilliseconds = 10'000;
inline constexpr int kLockRetryMilliseconds = 100;

struct RunDirectory {
  Descriptor directory;  // locked; everything in it is reached through it
  std::string error;     // empty on success; else one line
};

// Opens the run directory at `path`, making it (0700) when missing, checks
// that it is a directory of this user that no one else can write, and locks
// it, waiting for another run that holds it up to kLockWaitMilliseconds.
// The path is never used again: a link or directory put in its place later
// changes nothing.
[[nodiscard]] RunDirectory openRunDirectory(std::string_view path);

}  // namespace watch
