#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "watch/config.h"
#include "watch/string_list.h"

namespace watch {

// How a pattern came to name a path, which decides whether the path is
// watched.
enum class ClaimKind : uint8_t {
  kMatch,      // glob(3) matched it
  // A directory that glob(3) matched with the pattern's literal last element
  // after it: a match when the file is there, which the open that reads it
  // tells, or on its failure lstat, as glob(3) itself would have.
  kCandidate,
  kAsWritten,  // a pattern without glob magic that matched nothing: read as written
  kUnmatched,  // a pattern with glob magic that matched nothing: reads 0 unread
  // The pattern of candidates itself: watched as kUnmatched when none of its
  // candidates is there.
  kFallback,
};

// Every path the patterns name, each one a claim: in pattern order, in byte
// order within a pattern, with how it was named. A path named twice is
// watched at its first claim that holds, read as that claim's pattern says.
struct Expansion {
  StringList paths;  // normalised, one per claim
  std::vector<ClaimKind> kinds;
  std::vector<uint32_t> entryEnds;   // for each pattern, the end of its claims
  std::vector<uint32_t> firstClaim;  // for each claim, the first claim of the same path
  std::string error;                 // empty on success; else one line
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

// For each string of `list`, the index of its first occurrence; the strings
// come in runs, each in byte order, the k-th ending before runEnds[k].
[[nodiscard]] std::vector<uint32_t> firstOccurrences(const StringList& list, std::span<const uint32_t> runEnds);

// Why `pattern`, which has glob magic, matched nothing: its literal leading
// directory, when that cannot be opened, tells more than the pattern alone.
std::string unmatchedReason(std::string_view pattern, std::string_view currentDirectory);

}  // namespace watch
