#include "metrics/lines.h"

#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <utility>

#include "metrics/base_name.h"
#include "metrics/quote.h"

namespace metrics {

namespace {

constexpr auto kPowersOfTen = [] {
  std::array<uint64_t, 20> powers{};
  powers[0] = 1;
  for (size_t i = 1; i < powers.size(); ++i) powers[i] = 10 * powers[i - 1];
  return powers;
}();

// How many decimal digits `value` has: its bit width times log10(2) is the
// count or one less, which one look at the power of ten tells.
int decimalDigits(uint64_t value) {
  const auto guess = static_cast<size_t>(std::bit_width(value | 1) * 1233 >> 12);
  return static_cast<int>(guess) + (value >= kPowersOfTen[guess] ? 1 : 0);
}

// Writes the four digits of `value`, below 10,000, at `out`.
inline void writeFourDigits(char* out, uint32_t value) {
  const uint32_t high = value / 100;
  std::memcpy(out, &kDigitPairs[2 * high], 2);
  std::memcpy(out + 2, &kDigitPairs[2 * (value - 100 * high)], 2);
}

// Writes the digits of `value` so that they end at `end`, from the last to
// the first, four at a time, then two.
void writeDigitsBefore(char* end, uint64_t value) {
  for (; value >= 10000; value /= 10000) {
    end -= 4;
    writeFourDigits(end, static_cast<uint32_t>(value % 10000));
  }
  if (value >= 100) {
    end -= 2;
    std::memcpy(end, &kDigitPairs[2 * (value % 100)], 2);
    value /= 100;
  }
  if (value >= 10) {
    std::memcpy(end - 2, &kDigitPairs[2 * value], 2);
  } else {
    end[-1] = static_cast<char>('0' + value);
  }
}

}  // namespace

char* writeOtherDecimal(char* out, int64_t value) {
  uint64_t magnitude = static_cast<uint64_t>(value);
  if (value < 0) {
    *out++ = '-';
    magnitude = 0 - magnitude;
  }
  // Ten digits below 2^32 the cheap way here too: dates from 1833 to 1938.
  if (magnitude >= 1000000000 && magnitude <= UINT32_MAX) {
    writeTenDigits(out, static_cast<uint32_t>(magnitude));
    return out + 10;
  }
  char* const end = out + decimalDigits(magnitude);
  writeDigitsBefore(end, magnitude);
  return end;
}

namespace {

void appendDecimal(std::string& result, int64_t value) {
  char digits[20];  // "-9223372036854775808"
  result.append(digits, writeDecimal(digits, value));
}

constexpr size_t kProbeRowCount = [] {
  size_t count = 0;
  for (const SeriesRow& row : kSeriesRows) count += row.probeWrites ? 1 : 0;
  return count;
}();

constexpr std::array<size_t, kProbeRowCount> kProbeRows = [] {
  std::array<size_t, kProbeRowCount> rows{};
  size_t next = 0;
  for (size_t i = 0; i < std::size(kSeriesRows); ++i) {
    if (kSeriesRows[i].probeWrites) rows[next++] = i;
  }
  return rows;
}();

// One probe line, its line feed left to the next but the last's; the first quotes the label, the others copy it from where
// the first wrote it (append handles a source inside result).
template <size_t Position>
[[gnu::always_inline]] inline void appendProbeLine(std::string& result, std::string_view label,
                                                   const SeriesFacts& facts, size_t& labelStart,
                                                   size_t& labelLength) {
  constexpr size_t kRow = kProbeRows[Position];
  constexpr auto& kStart = kLineStart<kRow, (Position > 0)>;
  result.append(kStart.data(), kStart.size());
  if constexpr (Position == 0) {
    labelStart = result.size();
    appendQuotedLabelValue(result, label);
    labelLength = result.size() - labelStart;
  } else {
    result.append(result, labelStart, labelLength);
  }
  result.append("} ");
  appendDecimal(result, facts.*kSeriesRows[kRow].value);
  if constexpr (Position + 1 == kProbeRowCount) result.push_back('\n');
}

// Inlined into both callers, so that the probe's lines cost no call more for
// taking a label of any kind.
template <size_t... I>
[[gnu::always_inline]] inline void appendProbeLines(std::string& result, std::string_view label,
                                                    const SeriesFacts& facts, std::index_sequence<I...>) {
  size_t labelStart = 0;
  size_t labelLength = 0;
  (appendProbeLine<I>(result, label, facts, labelStart, labelLength), ...);
}

[[gnu::always_inline]] inline void appendLines(std::string& result, std::string_view label, int good,
                                               int64_t expires) {
  SeriesFacts facts;
  facts.readable = good;
  facts.notAfter = expires;
  appendProbeLines(result, label, facts, std::make_index_sequence<kProbeRowCount>());
}

}  // namespace

void appendTimestampLine(std::string& result, int64_t seconds) {
  result.append(kTimestampFamily.name);
  result.push_back(' ');
  appendDecimal(result, seconds);
  result.push_back('\n');
}

void appendLabelledLines(std::string& result, std::string_view label, int good, int64_t expires) {
  appendLines(result, label, good, expires);
}

void appendFileLines(std::string& result, std::string_view path, int good, int64_t expires) {
  appendLines(result, baseName(path), good, expires);
}

void appendFamilyHeader(std::string& result, const Family& family) {
  result.append("# HELP ").append(family.name).append(" ").append(family.help);
  result.append("\n# TYPE ").append(family.name).append(" ").append(family.type).push_back('\n');
}

void appendSeriesLine(std::string& result, const SeriesRow& row, std::string_view escapedLabel,
                      const SeriesFacts& facts) {
  const size_t at = result.size();
  result.resize(at + seriesLineRoom(row, escapedLabel.size(), facts));
  result.resize(static_cast<size_t>(writeSeriesLine(result.data() + at, row, escapedLabel, facts) - result.data()));
}

}  // namespace metrics
