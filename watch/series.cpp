/*
 * Turns the claims of an expansion into series and words the journal lines of series that changed.
 * One pass over the claims is guided by two tables: what is known of each path, and whether each
 * pattern has a candidate that is there. A file's number is its place in the returned list, so
 * series and list must grow together.
 */
#include "watch/series.h"


#include "inspection/explain/explain.h"
#include "metrics/quote.h"
#include "watch/expand.h"
#include "watch/sources/sources.h"

namespace watch {

// Claims must come grouped by entry, in the order of `entries`, and a pattern's candidates before
// its fallback: `entryIndex` only moves forward, and `matched` must be settled when the fallback
// is reached.
std::vector<uint32_t> inspectClaims(const Expansion& expansion, std::span<const WatchEntry> entries,
                                    std::string_view currentDirectory, inspection::InspectionBuffers& buffers,
                                    SeriesList& series, RunBudget& budget) {
  // What is known of each path, kept at its first claim.
  enum class PathState : uint8_t { kUnseen, kWatched, kWatchedThere, kNotThere, kLeftOut };
  const size_t count = expansion.kinds.size();
  std::vector<PathState> states(count, PathState::kUnseen);
  std::vector<bool> matched(entries.size(), false);  // whether a candidate of the pattern is there
  std::vector<uint32_t> files;
  files.reserve(count);
  size_t entryIndex = 0;
  const Descriptor* folder = nullptr;
  size_t relativeStart = 0;
  for (size_t i = 0; i < count; ++i) {
    // With ends {0, 3} the first entry has no claims, so claim 0 steps to entry 1. The null test
    // loads the folder for claim 0 when entry 0 does own it.
    if (expansion.entryEnds[entryIndex] <= i || folder == nullptr) {
      while (expansion.entryEnds[entryIndex] <= i) ++entryIndex;
      // A match is opened in the folder its pattern listed, when that is held.
      folder = &expansion.folders[entryIndex];
      relativeStart = expansion.relativeStarts[entryIndex];
    }
    // Claims of one path share the slot of the first: if claim 7 repeats claim 2, both use
    // states[2].
    PathState& state = states[expansion.firstClaim[i]];
    const bool watched = state == PathState::kWatched || state == PathState::kWatchedThere;
    const char* path = expansion.paths.cString(i);
    const auto file = static_cast<uint32_t>(files.size());
    const WatchEntry& entry = entries[entryIndex];
    const ClaimKind kind = expansion.kinds[i];
    // Only a match or a candidate starts with its folder's path and '/'.
    const auto relative = [&]() -> const char* {
      // With the folder "/etc/ssl" and a start of 9, "/etc/ssl/a.pem" gives "a.pem"; a path that
      // ends there is the folder itself, hence ".".
      return !folder->valid() ? nullptr : path[relativeStart] != '\0' ? path + relativeStart : ".";
    };
    if (state == PathState::kLeftOut) continue;
    const bool full = series.size() >= kMaxSeriesPerRun || series.nameBytes() >= kMaxSeriesNameBytesPerRun;
    if (full && !watched && state != PathState::kNotThere) {
      // Each file once, and a candidate only when it is there.
      const bool counts = kind == ClaimKind::kCandidate ? sources::isThere(path)
                                                        : !(kind == ClaimKind::kFallback && matched[entryIndex]);
      if (counts) {
        ++budget.filesLeftOut;
        state = PathState::kLeftOut;
      }
      continue;
    }
    switch (kind) {
      case ClaimKind::kMatch:
      case ClaimKind::kAsWritten:
        if (watched) continue;
        static_cast<void>(entry.source->addSeries({buffers, series, file, path, entry.options, false, folder->get(),
                                                   kind == ClaimKind::kMatch ? relative() : nullptr,
                                                   &budget.references, entry.source->crl}));
        state = kind == ClaimKind::kMatch ? PathState::kWatchedThere : PathState::kWatched;
        break;
      case ClaimKind::kCandidate:
        // A path claimed as written was watched without learning whether it exists, so a candidate
        // naming it asks. `matched` is set before the `continue`, since a file already watched
        // still satisfies this pattern.
        if (state == PathState::kWatched && sources::isThere(path)) state = PathState::kWatchedThere;
        if (state == PathState::kWatchedThere) matched[entryIndex] = true;
        if (state != PathState::kUnseen) continue;
        if (!entry.source->addSeries(
                {buffers, series, file, path, entry.options, true, folder->get(), relative(), &budget.references,
                 entry.source->crl})) {
          // Later candidates for this path skip it without another try, while a match or a path as
          // written still inspects it.
          state = PathState::kNotThere;
          continue;
        }
        matched[entryIndex] = true;
        state = PathState::kWatchedThere;
        break;
      case ClaimKind::kFallback:
        if (matched[entryIndex]) continue;
        [[fallthrough]];
      case ClaimKind::kUnmatched:
        if (watched) continue;
        series.addUnreadable(file, entry.source->crl, unmatchedReason(entry.pattern, currentDirectory));
        state = PathState::kWatched;
        break;
      case ClaimKind::kRefused:
        if (watched) continue;
        series.add(file, "", "", {}, expansion.refusal(entryIndex));
        state = PathState::kWatched;
        break;
    }
    files.push_back(static_cast<uint32_t>(i));
  }
  return files;
}

std::string seriesChangeLine(std::string_view path, std::string_view detail, const inspection::Inspection& inspection,
                             std::string_view reason) {
  const std::string companion = explain::explanationLine(path, {inspection, std::string(reason)});
  if (detail.empty()) return companion;
  std::string quotedPath;
  metrics::appendQuotedLabelValue(quotedPath, path);
  std::string line;
  appendSeriesName(line, path, detail);
  // Both texts start with the path quoted alike, so the companion's copy is cut off: for "/a" its
  // first 4 bytes go, and ": readable 1" follows the series' name.
  line.append(companion, quotedPath.size());
  return line;
}

// Needs the facts of a CRL's series: SeriesList::facts() fills the CRL dates only for those.
std::string crlChangeLine(std::string_view path, const metrics::SeriesFacts& facts, std::string_view reason) {
  crl::CrlReading reading;
  reading.readable = facts.readable == 1;
  reading.thisUpdate = facts.thisUpdate;
  reading.hasNextUpdate = facts.hasNextUpdate;
  reading.nextUpdate = facts.nextUpdate;
  reading.error = reason;
  return explain::crlLine(path, reading);
}

}  // namespace watch
