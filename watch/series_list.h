#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "inspection/crl/crl.h"
#include "inspection/inspect.h"
#include "metrics/series_table.h"
#include "watch/kept_inspection.h"
#include "watch/labels.h"
#include "watch/string_list.h"
#include "watch/text_arena.h"

namespace watch {

// What a run publishes: for each series, its name (SeriesNames), the facts
// its samples read and why it reads 0. A readable series' info labels are
// written once, as it is added, and kept once in an arena for the whole run
// however many series share them: the same certificate in many places, a
// cluster's authority in every kubeconfig.
class SeriesList {
 public:
  // Takes the facts while the inspected bytes are still there.
  void add(uint32_t file, std::string_view suffix, std::string_view detail, const inspection::Inspection& inspection,
           std::string_view reason);
  // A template so that `{}`, an unread series, still means an Inspection.
  template <typename Kept>
    requires std::same_as<Kept, KeptInspection>
  void add(uint32_t file, std::string_view suffix, std::string_view detail, const Kept& inspection,
           std::string_view reason) {
    addKept(file, suffix, detail, inspection, reason);
  }
  // A CRL file's one series, from its reading: the reading's error is its
  // reason.
  void addCrl(uint32_t file, const crl::CrlReading& reading);
  // A file's one series at 0, a certificate's or a CRL's.
  void addUnreadable(uint32_t file, bool crl, std::string_view reason);
  size_t size() const { return names_.size(); }
  uint32_t file(size_t index) const { return names_.file(index); }
  std::string_view detail(size_t index) const { return names_.detail(index); }
  // Without the info labels when not `withInfo`: a row that writes none
  // need not find their parts.
  metrics::SeriesFacts facts(size_t index, bool withInfo = true) const {
    metrics::SeriesFacts facts;
    facts.readable = readable_[index];
    facts.notBefore = notBefore_[index];
    facts.notAfter = notAfter_[index];
    if (withInfo && info_[index] != 0) facts.infoLabels = distinctInfo(info_[index] - 1);
    if (kinds_[index] == Kind::kCertificate) return facts;
    // A CRL's dates are kept where a certificate's are.
    facts.crl = true;
    facts.thisUpdate = facts.notBefore;
    facts.nextUpdate = facts.notAfter;
    facts.hasNextUpdate = kinds_[index] == Kind::kCrl && facts.readable == 1;
    facts.notBefore = 0;
    facts.notAfter = 0;
    return facts;
  }
  bool isCrl(size_t index) const { return kinds_[index] != Kind::kCertificate; }
  // How many samples `row` has.
  size_t sampleCount(const metrics::SeriesRow& row) const {
    if (!row.crl) return row.onlyReadable ? readableCount_ - readableCrls_ : size() - crls_;
    if (row.onlyReadable) return readableCrls_;
    return row.needsNextUpdate ? crls_ - crlsWithoutNextUpdate_ : crls_;
  }
  // What the series reads, without the facts that only its inspection had.
  inspection::Inspection inspection(size_t index) const {
    inspection::Inspection read;
    read.readable = readable_[index];
    read.certificate.notBefore = notBefore_[index];
    read.certificate.notAfter = notAfter_[index];
    return read;
  }
  // What writing the series' names had to do to them; nothing for most.
  IdentityNotes notes(size_t index) const;
  std::string_view reason(size_t index) const { return reasoned_[index] == 0 ? "" : reasons_[reasoned_[index] - 1]; }
  // How many series read 1.
  size_t readableCount() const { return readableCount_; }
  // The bytes of the series' suffixes, details and reasons, as kept: what
  // their labels, lines and states grow with.
  size_t nameBytes() const { return nameBytes_; }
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
  enum class Kind : uint8_t { kCertificate, kCrl, kCrlWithoutNextUpdate };

  void addKept(uint32_t file, std::string_view suffix, std::string_view detail, const KeptInspection& inspection,
               std::string_view reason);
  void addFacts(uint32_t file, std::string_view suffix, std::string_view detail, int readable, int64_t notBefore,
                int64_t notAfter, std::string_view reason, const IdentityNotes& notes);
  // Keeps the info labels `added`, whole, as a distinct info, unless an
  // equal one was kept before; returns 1 + the index of the one kept.
  uint32_t keepInfo(std::string_view added);
  // The same for the series' own parts, the `size` bytes written at
  // infoTexts_.room(): the first `subjectBytes` are followed in its labels by
  // the issuer's part `issuer` (1 + its index in infoWriter_, or 0 for none).
  uint32_t keepWrittenInfo(size_t size, uint32_t subjectBytes, uint32_t issuer);
  metrics::InfoLabels distinctInfo(size_t index) const {
    const std::string_view own = infoTexts_[index];
    const DistinctInfo& info = distinctInfo_[index];
    const std::string_view serial(own.data() + info.subjectBytes, own.size() - info.subjectBytes);
    return {{{own.data(), info.subjectBytes},
             info.issuer == 0 ? serial.substr(0, 0) : infoWriter_.issuerLabels(info.issuer - 1),
             serial}};
  }

  SeriesNames names_;
  std::vector<uint8_t> readable_;
  std::vector<int64_t> notBefore_;
  std::vector<int64_t> notAfter_;
  std::vector<uint32_t> info_;      // 0 for none, else 1 + the index of its distinct info labels
  // A distinct info: its own parts in infoTexts_, the subject's then the
  // serial's, and the issuer's part they go around.
  struct DistinctInfo {
    uint64_t hash;
    uint32_t issuer;  // 0 for none (a whole text), else 1 + its index in infoWriter_
    uint32_t subjectBytes;
  };
  TextArena infoTexts_;
  std::vector<DistinctInfo> distinctInfo_;
  std::vector<uint32_t> infoSlots_;  // open addressing over distinctInfo_: 0 empty, else 1 + the index
  InfoLabelWriter infoWriter_;
  std::vector<std::pair<uint32_t, IdentityNotes>> noted_;  // by series index, of the few that have any
  std::vector<uint32_t> reasoned_;  // 0 for no reason, else 1 + the index in reasons_
  StringList reasons_;
  size_t readableCount_ = 0;
  size_t nameBytes_ = 0;
  std::vector<Kind> kinds_;
  size_t crls_ = 0;
  size_t readableCrls_ = 0;
  size_t crlsWithoutNextUpdate_ = 0;  // readable ones
  Observer observer_ = nullptr;
  void* observerContext_ = nullptr;
};

}  // namespace watch
