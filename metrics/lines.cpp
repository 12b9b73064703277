#include "metrics/lines.h"

#include <charconv>
#include <iterator>

#include "metrics/base_name.h"
#include "metrics/quote.h"

namespace metrics {

namespace {

void appendDecimal(std::string& result, int64_t value) {
  char digits[20];  // "-9223372036854775808"
  std::to_chars_result written = std::to_chars(std::begin(digits), std::end(digits), value);
  result.append(digits, written.ptr);
}

// Inlined into both callers, so that the probe's lines cost no call more for
// taking a label of any kind.
[[gnu::always_inline]] inline void appendLines(std::string& result, std::string_view label, int good,
                                               int64_t expires) {
  result.append("vostrel_certificate_readable{file=");
  size_t labelStart = result.size();
  appendQuotedLabelValue(result, label);
  size_t labelLength = result.size() - labelStart;
  result.append("} ");
  appendDecimal(result, good);
  result.append("\nvostrel_certificate_not_after_seconds{file=");
  // The label is quoted once and copied; append handles a source inside result.
  result.append(result, labelStart, labelLength);
  result.append("} ");
  appendDecimal(result, expires);
  result.push_back('\n');
}

}  // namespace

void appendTimestampLine(std::string& result, int64_t seconds) {
  result.append("vostrel_certificate_probe_timestamp_seconds ");
  appendDecimal(result, seconds);
  result.push_back('\n');
}

void appendLabelledLines(std::string& result, std::string_view label, int good, int64_t expires) {
  appendLines(result, label, good, expires);
}

void appendFileLines(std::string& result, std::string_view path, int good, int64_t expires) {
  appendLines(result, baseName(path), good, expires);
}

}  // namespace metrics
