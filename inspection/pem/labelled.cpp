#include "inspection/pem/labelled.h"

namespace pem {

bool findFirstPemBlockLabelled(std::string_view data, bool (*wanted)(std::string_view label),
                               std::vector<uint8_t>& der, PemBlock& block, VectorLevel level) {
  size_t from = 0;
  PemBlock found;
  while (from < data.size() && findFirstPemBlock(data.substr(from), der, found, level)) {
    if (wanted(found.label)) {
      found.beginOffset += from;
      found.endOffset += from;
      block = found;
      return true;
    }
    // endOffset is at the END line's line feed, or at the end: never before
    // the block's start, so the search moves on.
    from += found.endOffset + 1;
  }
  return false;
}

}  // namespace pem
