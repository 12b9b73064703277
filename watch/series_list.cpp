#include "watch/series_list.h"

namespace watch {

void SeriesList::add(uint32_t file, std::string_view suffix, std::string_view detail,
                     const inspection::Inspection& inspection, std::string_view reason) {
  if (inspection.readable == 1) appendInfoLabels(infoLabels_, scratch_, inspection.certificate);
  addFacts(file, suffix, detail, inspection.readable, inspection.certificate.notBefore,
           inspection.certificate.notAfter, reason);
}

void SeriesList::addKept(uint32_t file, std::string_view suffix, std::string_view detail,
                         const KeptInspection& inspection, std::string_view reason) {
  if (inspection.readable == 1) infoLabels_.append(inspection.infoLabels);
  addFacts(file, suffix, detail, inspection.readable, inspection.notBefore, inspection.notAfter, reason);
}

void SeriesList::addFacts(uint32_t file, std::string_view suffix, std::string_view detail, int readable,
                          int64_t notBefore, int64_t notAfter, std::string_view reason) {
  names_.add(file, suffix, detail);
  readable_.push_back(static_cast<uint8_t>(readable));
  // A series that reads 0 reads 0 in every sample.
  notBefore_.push_back(readable == 1 ? notBefore : 0);
  notAfter_.push_back(readable == 1 ? notAfter : 0);
  infoEnds_.push_back(infoLabels_.size());
  readableCount_ += readable == 1 ? 1 : 0;
  if (reason.empty()) {
    reasoned_.push_back(0);
    return;
  }
  reasons_.push(reason);
  reasoned_.push_back(static_cast<uint32_t>(reasons_.size()));
}

}  // namespace watch
