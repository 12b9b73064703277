#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "watch/config.h"
#include "watch/string_list.h"

// The files a run watches: every match of every pattern, in pattern order,
// each file once, read as the kind of its first match says.
struct WatchedFiles {
  StringList paths;  // normalised
  std::vector<EntryKind> kinds;
  // For each path, 0 when it is to be read, else 1 + the index in `reasons`
  // of why it reads 0 unread: a pattern with glob magic that matched nothing.
  std::vector<uint32_t> unread;
  std::vector<std::string> reasons;
};

struct Expansion {
  WatchedFiles files;
  std::string error;  // empty on success; else one line
};

// `path` made absolute with `currentDirectory` in front when relative, its
// empty and "." elements dropped; ".." is kept, links are not resolved.
void appendNormalisedPath(std::string& out, std::string_view path, std::string_view currentDirectory);

// Whether glob(3) would read `pattern` as more than its literal name.
bool hasGlobMagic(std::string_view pattern);

// Expands each entry's pattern with glob(3), relative ones from the current
// directory, whose path is `currentDirectory`. A pattern that matches nothing
// is left out when optional, else watched as written.
[[nodiscard]] Expansion expandPatterns(std::span<const WatchEntry> entries, std::string_view currentDirectory);
