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
#include "watch/series_list.h"
#include "watch/string_list.h"

namespace watch {

// A bundle or a kubeconfig publishes one series per certificate, up to this
// many; past it the file reads 0, so that one file cannot make the textfile
// and the run's memory grow without end.
inline constexpr size_t kMaxSeriesPerFile = 4096;


// Inspects the paths that `expansion` names, claim by claim, and adds the
// series of each file watched: each path once, at its first claim that holds
// (a candidate holds when its file is there; a pattern's fallback when none
// of its candidates is). Returns the watched files, each as the index of its
// claim, numbered as the series name them.
[[nodiscard]] std::vector<uint32_t> inspectClaims(const Expansion& expansion, std::span<const WatchEntry> entries,
                                                  std::string_view currentDirectory,
                                                  inspection::InspectionBuffers& buffers, SeriesList& series);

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
