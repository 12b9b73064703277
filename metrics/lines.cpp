#include "metrics/lines.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <utility>

#include "metrics/base_name.h"
#include "metrics/quote.h"

namespace metrics {

namespace {

void appendDecimal(std::string& result, int64_t value) {
  char digits[20];  // "-9223372036854775808"
  std::to_chars_result written = std::to_chars(std::begin(digits), std::end(digits), value);
  result.append(digits, written.ptr);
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

// Each row's "NAME{file=", indexed as kSeriesRows.
constexpr auto kSeriesLineStarts = []<size_t... I>(std::index_sequence<I...>) {
  return std::array<std::string_view, sizeof...(I)>{
      std::string_view(kLineStart<I, false>.data(), kLineStart<I, false>.size())...};
}(std::make_index_sequence<std::size(kSeriesRows)>());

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

void appendSeriesLine(std::string& result, const SeriesRow& row, std::string_view quotedLabel,
                      const SeriesFacts& facts) {
  result.append(kSeriesLineStarts[static_cast<size_t>(&row - kSeriesRows)]).append(quotedLabel);
  if (row.infoLabels) result.append(facts.infoLabels);
  // The end of the line in one append: "} ", the value and the line feed.
  char end[2 + 20 + 1] = {'}', ' '};
  char* const digitsEnd = std::to_chars(end + 2, end + sizeof end - 1, facts.*row.value).ptr;
  *digitsEnd = '\n';
  result.append(end, digitsEnd + 1);
}

}  // namespace metrics
