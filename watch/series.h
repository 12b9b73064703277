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
#include "watch/string_list.h"

namespace watch {

// A bundle or a kubeconfig publishes one series per certificate, up to this
// many; past it the file reads 0, so that one file cannot make the textfile
// and the run's memory grow without end.
inline constexpr size_t kMaxSeriesPerFile = 4096;

// What a CRL's series reads: its own families, not a certificate's.
struct CrlFacts {
  int readable = 0;
  int64_t thisUpdate = 0;
  bool hasNextUpdate = false;
  int64_t nextUpdate = 0;  // only when hasNextUpdate
};

// What a run publishes: for each series, its name (SeriesNames), what it
// reads and why it reads 0; a CRL's series also its CrlFacts.
class SeriesList {
 public:
  void add(uint32_t file, std::string_view suffix, std::string_view detail, const inspection::Inspection& inspection,
           std::string_view reason);
  // A CRL file's one series.
  void addCrl(uint32_t file, const CrlFacts& facts, std::string_view reason);
  // A file's one series at 0, as a certificate's or as a CRL's.
  void addUnreadable(uint32_t file, bool crl, std::string_view reason) {
    if (crl) {
      addCrl(file, {}, reason);
    } else {
      add(file, "", "", {}, reason);
    }
  }
  // The CRLs' series, in order, and their facts.
  std::span<const uint32_t> crlSeries() const { return crlSeries_; }
  const CrlFacts* crl(size_t index) const;
  size_t size() const { return names_.size(); }
  uint32_t file(size_t index) const { return names_.file(index); }
  std::string_view detail(size_t index) const { return names_.detail(index); }
  // What the series reads, without the facts that only its inspection had.
  inspection::Inspection inspection(size_t index) const {
    inspection::Inspection read;
    read.readable = good_[index];
    read.certificate.notAfter = expires_[index];
    return read;
  }
  std::string_view reason(size_t index) const { return reasoned_[index] == 0 ? "" : reasons_[reasoned_[index] - 1]; }
  const SeriesNames& names() const { return names_; }

  // Called by add() with each series' index and whole inspection while its
  // facts are live, for the companion, which tells more of a certificate
  // than a run keeps.
  using Observer = void (*)(void* context, size_t index, const inspection::Inspection& inspection);
  void observe(Observer observer, void* context) {
    observer_ = observer;
    observerContext_ = context;
  }

 private:
  SeriesNames names_;
  std::vector<int64_t> expires_;
  std::vector<uint8_t> good_;
  std::vector<uint32_t> reasoned_;  // 0 for no reason, else 1 + the index in reasons_
  StringList reasons_;
  std::vector<uint32_t> crlSeries_;  // ascending
  std::vector<CrlFacts> crls_;       // of crlSeries_, in its order
  Observer observer_ = nullptr;
  void* observerContext_ = nullptr;
};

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
std::string crlChangeLine(std::string_view path, const CrlFacts& facts, std::string_view reason);

}  // namespace watch
