#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "inspection/inspect.h"
#include "watch/config.h"
#include "watch/expand.h"
#include "watch/labels.h"
#include "watch/reference.h"
#include "watch/series_list.h"
#include "watch/string_list.h"

namespace watch {

// A bundle or a kubeconfig publishes one series per certificate, up to this
// many; past it the file reads 0, so that one file cannot make the textfile
// and the run's memory grow without end.
inline constexpr size_t kMaxSeriesPerFile = 4096;
// A run takes no more files once it holds this many series, or series whose
// names (suffixes and details) and reasons take this many bytes, which their
// labels, lines and states grow with: so that a run stays within the shipped
// 32 MiB. The file that reaches a bound is kept whole, so a run holds at
// most kMaxSeriesPerFile - 1 series more. Room for 100,000 certificate files
// (each its own series, with no suffix, detail or reason when it reads), or
// 30,000 kubeconfig series of short names.
inline constexpr size_t kMaxSeriesPerRun = size_t{1} << 17;
inline constexpr size_t kMaxSeriesNameBytesPerRun = size_t{2} << 20;

// What a run may spend beyond each file's own bounds, and what it left out
// once it had.
struct RunBudget {
  ReferenceBudget references;
  size_t filesLeftOut = 0;  // files not inspected, the run having reached a bound on its series
};


// Inspects the paths that `expansion` names, claim by claim, and adds the
// series of each file watched: each path once, at its first claim that holds
// (a candidate holds when its file is there; a pattern's fallback when none
// of its candidates is). Returns the watched files, each as the index of its
// claim, numbered as the series name them. Past a bound on the series the
// files left are counted in `budget`, not inspected.
[[nodiscard]] std::vector<uint32_t> inspectClaims(const Expansion& expansion, std::span<const WatchEntry> entries,
                                                  std::string_view currentDirectory,
                                                  inspection::InspectionBuffers& buffers, SeriesList& series,
                                                  RunBudget& budget);

// The journal line of a series whose readability changed: the companion's
// line for the file, with the series' detail after the path when it has one:
//   "/etc/kubernetes/admin.conf" (user "kubernetes-admin"): readable 1, notAfter 2026-...
//   "/etc/ssl/fullchain.pem" (certificate 2): readable 0: REASON
//   "/etc/ssl/cert.pem": readable 0: REASON
std::string seriesChangeLine(std::string_view path, std::string_view detail, const inspection::Inspection& inspection,
                             std::string_view reason);

// A CRL's line, the companion's for the file:
//   "/etc/openvpn/crl.pem": readable 1, thisUpdate 2026-... (N), nextUpdate 2027-... (N)
std::string crlChangeLine(std::string_view path, const metrics::SeriesFacts& facts, std::string_view reason);

}  // namespace watch
