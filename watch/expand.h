#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "watch/config.h"
#include "watch/descriptor.h"
#include "watch/string_list.h"

namespace watch {

// How a pattern came to name a path, which decides whether the path is
// watched.
enum class ClaimKind : uint8_t {
  kMatch,      // the pattern matched it, as glob(3) would
  // A directory that the pattern matched with the pattern's literal last
  // element after it: a match when the file is there, which the open that
  // reads it tells, or on its failure lstat, as glob(3) itself would have.
  kCandidate,
  kAsWritten,  // a pattern without glob magic that matched nothing: read as written
  kUnmatched,  // a pattern with glob magic that matched nothing: reads 0 unread
  // The pattern of candidates itself: watched as kUnmatched when none of its
  // candidates is there.
  kFallback,
  // A pattern past a bound of the expansion: reads 0 unread with the reason.
  kRefused,
};

// The bounds of a run's expansion, so that no pattern can make it walk,
// hold or publish without end. Each pattern that reaches one reads 0 with
// its reason, and the rest of the run goes on.
inline constexpr size_t kMaxPatternBytes = 4096;  // PATH_MAX
inline constexpr size_t kMaxWildcardLevels = 16;  // elements with wildcards
// Paths a run watches, and that a pattern's walk holds at one level: as many
// as the run publishes within the shipped 32 MiB (100,000 files tested).
inline constexpr size_t kMaxWatchedPaths = 100000;
inline constexpr size_t kMaxWatchedPathBytes = size_t{16} << 20;

// Every path the patterns name, each one a claim: in pattern order, in byte
// order within a pattern, with how it was named. A path named twice is
// watched at its first claim that holds, read as that claim's pattern says.
struct Expansion {
  StringList paths;  // normalised, one per claim
  std::vector<ClaimKind> kinds;
  std::vector<uint32_t> entryEnds;   // for each pattern, the end of its claims
  std::vector<uint32_t> firstClaim;  // for each claim, the first claim of the same path
  // For each pattern, the folder it listed, held open so that its matches are
  // opened relative to it (never again by their whole paths, which a link
  // put in place of a folder since could turn elsewhere), and where in each
  // of its paths the part relative to that folder starts. No folder for a
  // pattern that lists none, or past kMaxHeldFolders.
  std::vector<Descriptor> folders;
  std::vector<uint32_t> relativeStarts;
  // The reasons of refused patterns, with their patterns' indices, ascending.
  std::vector<std::pair<uint32_t, std::string>> refusals;
  std::string error;  // empty on success; else one line

  std::string_view refusal(size_t entry) const;
};

// The listed folders a run holds open at once; past them a pattern's matches
// are opened by their whole paths.
inline constexpr size_t kMaxHeldFolders = 256;

// `path` made absolute with `currentDirectory` in front when relative, its
// empty and "." elements dropped; ".." is kept, links are not resolved.
void appendNormalisedPath(std::string& out, std::string_view path, std::string_view currentDirectory);

// Whether glob(3) would read `pattern` as more than its literal name.
bool hasGlobMagic(std::string_view pattern);

// Expands each entry's pattern as glob(3) would, relative ones from the
// current directory, whose path is `currentDirectory`: the literal folder
// opened once, each level's folders read once, the elements matched as
// glob(3) matches them, iteratively and within the bounds above. A pattern
// that matches nothing is left out when optional, else watched as written.
[[nodiscard]] Expansion expandPatterns(std::span<const WatchEntry> entries, std::string_view currentDirectory);

// For each string of `list`, the index of its first occurrence; the strings
// come in runs, each in byte order, the k-th ending before runEnds[k].
[[nodiscard]] std::vector<uint32_t> firstOccurrences(const StringList& list, std::span<const uint32_t> runEnds);

// Why `pattern`, which has glob magic, matched nothing: its literal leading
// directory, when that cannot be opened, tells more than the pattern alone.
std::string unmatchedReason(std::string_view pattern, std::string_view currentDirectory);

}  // namespace watch
