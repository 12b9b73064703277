#include "metrics/lines.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <utility>

#include "metrics/base_name.h"
#include "metrics/quote.h"

namespace metrics {

namespace {

// The two digits of each number below 100.
constexpr auto kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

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

// Writes `value` in decimal at `out`, which has room for 20 bytes; returns its end.
char* writeDecimal(char* out, int64_t value) {
  // Most values are a readable's 0 or 1.
  if (value >= 0 && value < 10) {
    *out = static_cast<char>('0' + value);
    return out + 1;
  }
  uint64_t magnitude = static_cast<uint64_t>(value);
  if (value < 0) {
    *out++ = '-';
    magnitude = 0 - magnitude;
  }
  // The dates of this era, from 2001 to 2106, take the cheapest way.
  if (magnitude >= 1000000000 && magnitude <= UINT32_MAX) {
    writeTenDigits(out, static_cast<uint32_t>(magnitude));
    return out + 10;
  }
  char* const end = out + decimalDigits(magnitude);
  writeDigitsBefore(end, magnitude);
  return end;
}

void appendDecimal(std::string& result, int64_t value) {
  char digits[20];  // "-9223372036854775808"
  result.append(digits, writeDecimal(digits, value));
}

constexpr std::string_view kFileLabel = "{file=";

// "NAME{file=" of row `Row`, after the line feed that ends the line before
// when `AfterLine`, made at compile time so that a line starts with one append.
template <size_t Row, bool AfterLine>
constexpr auto kLineStart = [] {
  constexpr std::string_view name = kSeriesRows[Row].family.name;
  std::array<char, AfterLine + name.size() + kFileLabel.size()> text{};
  text[0] = '\n';
  std::copy(name.begin(), name.end(), text.begin() + AfterLine);
  std::copy(kFileLabel.begin(), kFileLabel.end(), text.begin() + AfterLine + name.size());
  return text;
}();

// Each row's "NAME{file=" at the head of a slot of kLineStartRoom bytes,
// indexed as kSeriesRows: a line starts with one copy of a fixed size, whose
// slack the label written next covers.
constexpr size_t kLineStartRoom = 48;
struct LineStart {
  std::array<char, kLineStartRoom> text;
  size_t size;
};
template <size_t Row>
constexpr LineStart kLineStartSlot = [] {
  constexpr auto& start = kLineStart<Row, false>;
  static_assert(start.size() <= kLineStartRoom);
  LineStart slot{};
  std::copy(start.begin(), start.end(), slot.text.begin());
  slot.size = start.size();
  return slot;
}();
constexpr auto kSeriesLineStarts = []<size_t... I>(std::index_sequence<I...>) {
  return std::array<LineStart, sizeof...(I)>{kLineStartSlot<I>...};
}(std::make_index_sequence<std::size(kSeriesRows)>());

static_assert(kLineStartRoom + 2 + 20 + 1 <= kSeriesLineFixedRoom, "a line's start, \"} \", a value and its line feed");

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

char* writeSeriesLine(char* out, const SeriesRow& row, std::string_view quotedLabel, const SeriesFacts& facts) {
  const LineStart& start = kSeriesLineStarts[static_cast<size_t>(&row - kSeriesRows)];
  std::memcpy(out, start.text.data(), kLineStartRoom);
  out += start.size;
  std::memcpy(out, quotedLabel.data(), quotedLabel.size());
  out += quotedLabel.size();
  if (row.infoLabels) {
    std::memcpy(out, facts.infoLabels.data(), facts.infoLabels.size());
    out += facts.infoLabels.size();
  }
  *out++ = '}';
  *out++ = ' ';
  out = writeDecimal(out, facts.*row.value);
  *out++ = '\n';
  return out;
}

void appendSeriesLine(std::string& result, const SeriesRow& row, std::string_view quotedLabel,
                      const SeriesFacts& facts) {
  const size_t at = result.size();
  result.resize(at + seriesLineRoom(quotedLabel.size(), facts));
  result.resize(static_cast<size_t>(writeSeriesLine(result.data() + at, row, quotedLabel, facts) - result.data()));
}

}  // namespace metrics
