#include "metrics/printable.h"

#include <algorithm>
#include <iterator>

namespace metrics {

namespace {

struct PrintableRange {
  char32_t first;
  char32_t last;
};

#include "metrics/printable_table.inc"

}  // namespace

bool isPrintable(char32_t codePoint) {
  if (codePoint <= 0xFF) {
    return (codePoint >= 0x20 && codePoint <= 0x7E) || (codePoint >= 0xA1 && codePoint != 0xAD);
  }
  // The last range that starts at or before codePoint is the only one that can hold it.
  const PrintableRange* next = std::upper_bound(
      std::begin(kPrintableRanges), std::end(kPrintableRanges), codePoint,
      [](char32_t value, const PrintableRange& range) { return value < range.first; });
  if (next == std::begin(kPrintableRanges) || codePoint > std::prev(next)->last) return false;
  return !std::binary_search(std::begin(kNotPrintable), std::end(kNotPrintable), codePoint);
}

}  // namespace metrics
