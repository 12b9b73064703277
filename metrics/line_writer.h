#pragma once

// The launcher's sample lines, written straight into room made for them:
// inline, so that a caller that writes one row's lines in a loop has the
// row's parts known where it compiles them, and no call per line.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>

#include "metrics/series_table.h"

namespace metrics {

// The two digits of each number below 100.
inline constexpr auto kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// Writes the ten digits of `value`, from 10^9 to 2^32 - 1, at `out`: the
// value over 10^8 in fixed point of 57 fraction bits, rounded up, has the
// first two digits as its integer part, and its fraction times 100 the next
// two, and so on. Rounding the factor up by less than 0.25 adds less than
// value / 2^55 to the fraction, which even times 10^8 for the last two digits
// stays below one for every value below 2^32, so no digit ever carries.
inline void writeTenDigits(char* out, uint32_t value) {
  constexpr int kFractionBits = 57;
  constexpr uint64_t kFraction = (uint64_t{1} << kFractionBits) - 1;
  uint64_t fixed = value * ((uint64_t{1} << kFractionBits) / 100000000 + 1);
  for (int pair = 0; pair < 5; ++pair) {
    std::memcpy(out + 2 * pair, &kDigitPairs[2 * (fixed >> kFractionBits)], 2);
    fixed = (fixed & kFraction) * 100;
  }
}

// writeDecimal for the values that are neither a digit nor a date of this era.
char* writeOtherDecimal(char* out, int64_t value);

// Writes `value` in decimal at `out`, which has room for 20 bytes; returns its end.
inline char* writeDecimal(char* out, int64_t value) {
  // Most values are a readable's 0 or 1, or a date from 2001 to 2106.
  if (value >= 0 && value < 10) {
    *out = static_cast<char>('0' + value);
    return out + 1;
  }
  if (value >= 1000000000 && value <= int64_t{UINT32_MAX}) {
    writeTenDigits(out, static_cast<uint32_t>(value));
    return out + 10;
  }
  return writeOtherDecimal(out, value);
}

inline constexpr std::string_view kFileLabel = "{file=";

// "NAME{file=" of row `Row`, after the line feed that ends the line before
// when `AfterLine`, made at compile time so that a line starts with one copy.
template <size_t Row, bool AfterLine>
inline constexpr auto kLineStart = [] {
  constexpr std::string_view name = kSeriesRows[Row].family.name;
  std::array<char, AfterLine + name.size() + kFileLabel.size()> text{};
  text[0] = '\n';
  std::copy(name.begin(), name.end(), text.begin() + AfterLine);
  std::copy(kFileLabel.begin(), kFileLabel.end(), text.begin() + AfterLine + name.size());
  return text;
}();

// Each row's NAME{file=" at the head of a slot of kLineStartRoom bytes,
// indexed as kSeriesRows: a line starts with one copy of a fixed size, whose
// slack the label written next covers.
inline constexpr size_t kLineStartRoom = 48;
struct LineStart {
  std::array<char, kLineStartRoom> text;
  size_t size;
};
template <size_t Row>
inline constexpr LineStart kLineStartSlot = [] {
  constexpr auto& start = kLineStart<Row, false>;
  static_assert(start.size() + 1 <= kLineStartRoom);
  LineStart slot{};
  std::copy(start.begin(), start.end(), slot.text.begin());
  slot.text[start.size()] = '"';
  slot.size = start.size() + 1;
  return slot;
}();
inline constexpr auto kSeriesLineStarts = []<size_t... I>(std::index_sequence<I...>) {
  return std::array<LineStart, sizeof...(I)>{kLineStartSlot<I>...};
}(std::make_index_sequence<std::size(kSeriesRows)>());

// The most bytes writeSeriesLine writes for `row`, a label of `labelBytes` and `facts`.
inline constexpr size_t kSeriesLineFixedRoom = 80;
static_assert(kLineStartRoom + 3 + 20 + 1 <= kSeriesLineFixedRoom,
              "a line's start, the closing quote, \"} \", a value and its line feed");
inline size_t seriesLineRoom(const SeriesRow& row, size_t labelBytes, const SeriesFacts& facts) {
  return kSeriesLineFixedRoom + labelBytes + (row.infoLabels ? facts.infoLabels.size() : 0);
}

// Copies `size` bytes from `from` to `out`: a label's, mostly from 8 to 32,
// by two copies of a fixed size that overlap, without a call.
inline void copyLabel(char* out, const char* from, size_t size) {
  if (size >= 16 && size <= 32) {
    std::memcpy(out, from, 16);
    std::memcpy(out + size - 16, from + size - 16, 16);
  } else if (size >= 8 && size < 16) {
    std::memcpy(out, from, 8);
    std::memcpy(out + size - 8, from + size - 8, 8);
  } else {
    std::memcpy(out, from, size);
  }
}

// Writes the sample of `row`, one of kSeriesRows, for one series at `out`, which has
// seriesLineRoom bytes: its file label `escapedLabel`, escaped already as
// appendEscapedLabelText escapes it, between the quotes the row's fixed parts
// hold, then the info labels when the row has them, and the value. Returns the
// end of the line.
inline char* writeSeriesLine(char* out, const SeriesRow& row, std::string_view escapedLabel, const SeriesFacts& facts) {
  const LineStart& start = kSeriesLineStarts[static_cast<size_t>(&row - kSeriesRows)];
  std::memcpy(out, start.text.data(), kLineStartRoom);
  out += start.size;
  copyLabel(out, escapedLabel.data(), escapedLabel.size());
  out += escapedLabel.size();
  *out++ = '"';
  if (row.infoLabels) {
    for (const std::string_view part : facts.infoLabels.parts) {
      std::memcpy(out, part.data(), part.size());
      out += part.size();
    }
  }
  *out++ = '}';
  *out++ = ' ';
  out = writeDecimal(out, facts.*row.value);
  *out++ = '\n';
  return out;
}

}  // namespace metrics
