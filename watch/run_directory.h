#pragma once

#include <string>
#include <string_view>

#include "watch/descriptor.h"

namespace watch {

// How long a run waits for another that holds the run directory.
inline constexpr int kLockWaitMilliseconds = 10'000;
inline constexpr int kLockRetryMilliseconds = 100;

// The file in the run directory whose lock is the run directory's.
inline constexpr char kLockName[] = "lock";

struct RunDirectory {
  Descriptor directory;  // everything in it is reached through it
  Descriptor lock;       // its lock file, locked
  std::string error;     // empty on success; else one line
};

// Opens the run directory at `path` (trailing slashes changing nothing),
// making it (0700) when missing, checks that it is a directory of this user
// that no one else can write, and locks its lock file, made 0600 and refused
// unless it is a regular file of this user that no one else can open, waiting
// for another run that holds it up to kLockWaitMilliseconds. The directory
// itself is not locked: anyone who can read it could lock it. The path is
// never used again: a link or directory put in its place later changes
// nothing.
[[nodiscard]] RunDirectory openRunDirectory(std::string_view path);

}  // namespace watch
