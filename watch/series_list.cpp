/*
 * Keeps a run's series as parallel columns, where one index means the same series. Each way of
 * adding one ends in addFacts(), after the number of its info labels is pushed, and counters kept
 * on the way spare a scan of the columns. Info labels are stored once per distinct text, through a
 * hash table that keepWrittenInfo() searches and grows.
 */
#include "watch/series_list.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "watch/hash.h"

namespace watch {

void SeriesList::add(uint32_t file, std::string_view suffix, std::string_view detail,
                     const inspection::Inspection& inspection, std::string_view reason) {
  IdentityNotes notes;
  uint32_t info = 0;
  if (inspection.readable == 1) {
    // Written where it is kept, and kept unless an equal text was before.
    char* const room = infoTexts_.room(kMaxInfoLabelBytes);
    const WrittenInfo written = infoWriter_.write(room, inspection.certificate, notes);
    info = keepWrittenInfo(static_cast<size_t>(written.end - room), static_cast<uint32_t>(written.subjectEnd - room),
                           written.issuer + 1);
  }
  info_.push_back(info);
  addFacts(file, suffix, detail, inspection.readable, inspection.certificate.notBefore,
           inspection.certificate.notAfter, reason, notes);
  // Called last, when size() - 1 is this series and its columns are filled, so that the observer
  // can read it back.
  if (observer_ != nullptr) observer_(observerContext_, size() - 1, inspection);
}

void SeriesList::addCrl(uint32_t file, const crl::CrlReading& reading) {
  info_.push_back(0);
  addFacts(file, "", "", reading.readable ? 1 : 0, reading.thisUpdate, reading.hasNextUpdate ? reading.nextUpdate : 0,
           reading.error, IdentityNotes{});
  // addFacts() has just pushed kCertificate, so the kind is set after it. An unreadable CRL stays
  // kCrl: with one dated, one undated and one unreadable CRL, a nextUpdate row over all CRLs has 3
  // - 1 = 2 samples.
  kinds_.back() = reading.readable && !reading.hasNextUpdate ? Kind::kCrlWithoutNextUpdate : Kind::kCrl;
  ++crls_;
  readableCrls_ += reading.readable ? 1u : 0u;
  crlsWithoutNextUpdate_ += kinds_.back() == Kind::kCrlWithoutNextUpdate ? 1u : 0u;
}

void SeriesList::addUnreadable(uint32_t file, bool crl, std::string_view reason) {
  if (!crl) {
    add(file, "", "", inspection::Inspection{}, reason);
    return;
  }
  crl::CrlReading unread;
  unread.error = reason;
  addCrl(file, unread);
}

void SeriesList::addKept(uint32_t file, std::string_view suffix, std::string_view detail,
                         const KeptInspection& inspection, std::string_view reason) {
  info_.push_back(inspection.readable == 1 ? keepInfo(inspection.infoLabels) : 0);
  addFacts(file, suffix, detail, inspection.readable, inspection.notBefore, inspection.notAfter, reason,
           inspection.readable == 1 ? inspection.notes : IdentityNotes{});
}

void SeriesList::addFacts(uint32_t file, std::string_view suffix, std::string_view detail, int readable,
                          int64_t notBefore, int64_t notAfter, std::string_view reason,
                          const IdentityNotes& notes) {
  // Taken before names_ grows, its size is this series' index. Indexes are thus appended in rising
  // order, which the binary search in notes() needs.
  if (notes.any()) noted_.emplace_back(static_cast<uint32_t>(names_.size()), notes);
  names_.add(file, suffix, detail);
  kinds_.push_back(Kind::kCertificate);
  nameBytes_ += names_.suffix(names_.size() - 1).size() + names_.detail(names_.size() - 1).size() + reason.size();
  readable_.push_back(static_cast<uint8_t>(readable));
  // A series that reads 0 reads 0 in every sample.
  notBefore_.push_back(readable == 1 ? notBefore : 0);
  notAfter_.push_back(readable == 1 ? notAfter : 0);
  readableCount_ += readable == 1 ? 1 : 0;
  if (reason.empty()) {
    reasoned_.push_back(0);
    return;
  }
  reasons_.push(reason);
  reasoned_.push_back(static_cast<uint32_t>(reasons_.size()));
}

IdentityNotes SeriesList::notes(size_t index) const {
  const auto found = std::lower_bound(noted_.begin(), noted_.end(), index,
                                      [](const auto& noted, size_t wanted) { return noted.first < wanted; });
  // The search stops at the first index not below the wanted one: with notes for 3 and 8, asking
  // for 5 finds 8, which must not be returned.
  return found != noted_.end() && found->first == index ? found->second : IdentityNotes{};
}

uint32_t SeriesList::keepInfo(std::string_view added) {
  std::memcpy(infoTexts_.room(added.size()), added.data(), added.size());
  // The whole text counts as the subject's part, with no issuer and an empty serial, so it is
  // never merged with labels that add() wrote around an issuer's part.
  return keepWrittenInfo(added.size(), static_cast<uint32_t>(added.size()), 0);
}

// The bytes must already lie at infoTexts_.room(), with nothing kept since they were written. They
// are kept only when no equal info is found.
uint32_t SeriesList::keepWrittenInfo(size_t size, uint32_t subjectBytes, uint32_t issuer) {
  const std::string_view added(infoTexts_.room(size), size);
  // Two infos are one only with the same issuer's part, kept once for many.
  const uint64_t hash = hashLongBytes(added) ^ (issuer * 0x9e3779b97f4a7c15u);
  // At most half full, so that a probe ends soon at an empty slot.
  if (2 * (distinctInfo_.size() + 1) > infoSlots_.size()) {
    // Sizes stay powers of two, as the masks need: 0 becomes 64, and with 32 infos 2 * 33 > 64
    // makes it 128.
    std::vector<uint32_t> slots(std::max<size_t>(64, 2 * infoSlots_.size()), 0);
    for (size_t i = 0; i < distinctInfo_.size(); ++i) {
      size_t at = distinctInfo_[i].hash & (slots.size() - 1);
      while (slots[at] != 0) at = (at + 1) & (slots.size() - 1);
      slots[at] = static_cast<uint32_t>(i + 1);
    }
    infoSlots_ = std::move(slots);
  }
  size_t at = hash & (infoSlots_.size() - 1);
  for (; infoSlots_[at] != 0; at = (at + 1) & (infoSlots_.size() - 1)) {
    const uint32_t kept = infoSlots_[at] - 1;
    const DistinctInfo& info = distinctInfo_[kept];
    // The same bytes divided elsewhere between subject and serial are other labels, hence
    // subjectBytes; the texts are compared last, as equal hashes do not prove them equal.
    if (info.hash == hash && info.issuer == issuer && info.subjectBytes == subjectBytes && infoTexts_[kept] == added) {
      return kept + 1;
    }
  }
  infoTexts_.keep(size);
  // Pushed together with keep(), so that one index serves infoTexts_ and distinctInfo_; `at` is
  // the empty slot where the probe ended.
  distinctInfo_.push_back({hash, issuer, subjectBytes});
  infoSlots_[at] = static_cast<uint32_t>(distinctInfo_.size());
  return infoSlots_[at];
}

}  // namespace watch
