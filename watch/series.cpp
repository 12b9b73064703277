#include "watch/series.h"

#include <sys/stat.h>

#include <cerrno>

#include "inspection/explain/explain.h"
#include "inspection/reading/file_reader.h"
#include "metrics/quote.h"
#include "posix/posix.h"
#include "watch/expand.h"
#include "watch/kubeconfig.h"

namespace watch {

namespace {

std::string tooManyWords(std::string_view what) {
  return "the file holds more than " + std::to_string(kMaxSeriesPerFile) + " " + std::string(what) +
         ", more than a run publishes for one file";
}

// Whether a file whose open failed is there all the same, as glob(3) finds
// a file: lstat tells.
bool isThere(const char* path) {
  struct stat status;
  return posix::retryOnInterrupt([&] { return lstat(path, &status); }) == 0 || errno == EOVERFLOW;
}

bool notThere(const reading::ReadResult& read, const char* path, bool onlyIfThere) {
  return onlyIfThere && read.failure == reading::ReadFailure::kOpen && !isThere(path);
}

enum class Read { kWhole, kNotThere, kReadsZero };

// Reads the file at `path` whole into the buffers. When it cannot be read,
// its one series reads 0 with the reason, unless it is an optional file that
// is not there, which has none.
Read readForSeries(SeriesList& series, uint32_t file, const char* path, inspection::InspectionBuffers& buffers,
                   bool onlyIfThere) {
  const reading::ReadResult read = reading::readWholeFile(path, buffers.data, buffers.deadline);
  if (read) return Read::kWhole;
  if (notThere(read, path, onlyIfThere)) return Read::kNotThere;
  series.add(file, "", "", {}, explain::describeReadFailure(path, read));
  return Read::kReadsZero;
}

[[nodiscard]] bool addBundleSeries(SeriesList& series, uint32_t file, const char* path,
                                   inspection::InspectionBuffers& buffers, bool onlyIfThere) {
  const Read read = readForSeries(series, file, path, buffers, onlyIfThere);
  if (read != Read::kWhole) return read == Read::kReadsZero;
  // Kept until all are counted: past the bound the file reads 0 instead.
  // The facts are kept too: the next block is decoded over this one's.
  struct Found {
    KeptInspection inspection;
    std::string reason;
  };
  std::vector<Found> found;
  inspection::CertificateBlocks blocks(buffers);
  inspection::CertificateBlock certificate;
  while (found.size() <= kMaxSeriesPerFile && blocks.next(certificate)) {
    found.push_back({keepInspection(certificate.inspection), explain::explainCertificateBlock(certificate)});
  }
  if (found.empty() || found.size() > kMaxSeriesPerFile) {
    series.add(file, "", "", {},
               found.empty() ? explain::explainNoCertificateBlock(buffers.data.view(), blocks)
                             : tooManyWords("certificate blocks"));
    return true;
  }
  std::string suffix;
  std::string detail;
  for (size_t i = 0; i < found.size(); ++i) {
    const std::string number = std::to_string(i + 1);
    suffix.clear();
    suffix.append(1, ':').append(number);
    detail.clear();
    detail.append("certificate ").append(number);
    series.add(file, suffix, detail, found[i].inspection, found[i].reason);
  }
  return true;
}

// The folder that relative paths in the kubeconfig at `path` start from.
std::string_view folderOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string_view::npos ? std::string_view("/") : path.substr(0, slash);
}

[[nodiscard]] bool addKubeconfigSeries(SeriesList& series, uint32_t file, const char* path,
                                       inspection::InspectionBuffers& buffers, bool onlyIfThere) {
  const Read read = readForSeries(series, file, path, buffers, onlyIfThere);
  if (read != Read::kWhole) return read == Read::kReadsZero;
  const KubeconfigReading reading = readKubeconfig(buffers.data.view(), kMaxSeriesPerFile, buffers.vectorLevel);
  if (!reading.error.empty()) {
    series.add(file, "", "", {}, reading.error);
    return true;
  }
  // The entries keep what they need: the buffers are free for named files.
  std::string suffix;
  std::string detail;
  std::string named;
  std::string reason;
  for (const KubeconfigEntry& entry : reading.entries) {
    suffix.clear();
    suffix.append(1, ':').append(kubeconfigListKey(entry.list)).append(1, ':');
    detail.clear();
    detail.append(kubeconfigItemKey(entry.list)).append(1, ' ');
    if (entry.name.empty()) {
      std::string position(1, '#');
      position.append(std::to_string(entry.position));
      suffix.append(position);
      detail.append(position);
    } else {
      suffix.append(entry.name);
      metrics::appendQuotedLabelValue(detail, entry.name);
    }
    if (entry.source != KubeconfigSource::kFile) {
      series.add(file, suffix, detail, entry.inspection, entry.reason);
      continue;
    }
    named.clear();
    appendNormalisedPath(named, entry.file, folderOf(path));
    const inspection::InspectionDetail inspected = inspection::inspectCertificateDetailed(named.c_str(), buffers);
    reason.clear();
    if (inspected.inspection.readable == 0) {
      reason.assign(entry.field).append(" ");
      metrics::appendQuotedLabelValue(reason, named);
      reason.append(": ").append(explain::explainInspection(named.c_str(), inspected, buffers));
    }
    series.add(file, suffix, detail, inspected.inspection, reason);
  }
  return true;
}

}  // namespace

bool addFileSeries(SeriesList& series, uint32_t file, const char* path, EntryKind kind,
                   inspection::InspectionBuffers& buffers, bool onlyIfThere) {
  switch (kind) {
    case EntryKind::kFile: {
      const inspection::InspectionDetail detail = inspection::inspectCertificateDetailed(path, buffers);
      if (notThere(detail.read, path, onlyIfThere)) return false;
      const inspection::Inspection& inspection = detail.inspection;
      series.add(file, "", "", inspection,
                 inspection.readable == 1 ? std::string() : explain::explainInspection(path, detail, buffers));
      return true;
    }
    case EntryKind::kBundle:
      return addBundleSeries(series, file, path, buffers, onlyIfThere);
    case EntryKind::kKubeconfig:
      return addKubeconfigSeries(series, file, path, buffers, onlyIfThere);
  }
  return true;
}

std::vector<uint32_t> inspectClaims(const Expansion& expansion, std::span<const WatchEntry> entries,
                                    std::string_view currentDirectory, inspection::InspectionBuffers& buffers,
                                    SeriesList& series) {
  // What is known of each path, kept at its first claim.
  enum class PathState : uint8_t { kUnseen, kWatched, kWatchedThere, kNotThere };
  const size_t count = expansion.kinds.size();
  std::vector<PathState> states(count, PathState::kUnseen);
  std::vector<bool> matched(entries.size(), false);  // whether a candidate of the pattern is there
  std::vector<uint32_t> files;
  size_t entryIndex = 0;
  for (size_t i = 0; i < count; ++i) {
    while (expansion.entryEnds[entryIndex] <= i) ++entryIndex;
    PathState& state = states[expansion.firstClaim[i]];
    const bool watched = state == PathState::kWatched || state == PathState::kWatchedThere;
    const char* path = expansion.paths.cString(i);
    const auto file = static_cast<uint32_t>(files.size());
    const WatchEntry& entry = entries[entryIndex];
    const ClaimKind kind = expansion.kinds[i];
    switch (kind) {
      case ClaimKind::kMatch:
      case ClaimKind::kAsWritten:
        if (watched) continue;
        static_cast<void>(addFileSeries(series, file, path, entry.kind, buffers, false));
        state = kind == ClaimKind::kMatch ? PathState::kWatchedThere : PathState::kWatched;
        break;
      case ClaimKind::kCandidate:
        if (state == PathState::kWatched && isThere(path)) state = PathState::kWatchedThere;
        if (state == PathState::kWatchedThere) matched[entryIndex] = true;
        if (state != PathState::kUnseen) continue;
        if (!addFileSeries(series, file, path, entry.kind, buffers, true)) {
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
        series.add(file, "", "", {}, unmatchedReason(entry.pattern, currentDirectory));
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
  line.append(companion, quotedPath.size());
  return line;
}

}  // namespace watch
