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

struct CrlFamilyText {
  std::string_view name;
  std::string_view help;
};

constexpr CrlFamilyText kCrlFamilyTexts[] = {
    {"vostrel_crl_readable", "Whether the CRL file was read (1) or not (0)."},
    {"vostrel_crl_this_update_seconds", "The CRL's thisUpdate in seconds since the Unix epoch; 0 when unreadable."},
    {"vostrel_crl_next_update_seconds",
     "The CRL's nextUpdate in seconds since the Unix epoch; 0 when unreadable, absent when the CRL has none."},
};

}  // namespace

void appendCrlFamilyHeader(std::string& result, CrlFamily family) {
  const CrlFamilyText& text = kCrlFamilyTexts[static_cast<size_t>(family)];
  result.append("# HELP ").append(text.name).append(" ").append(text.help).append("\n# TYPE ");
  result.append(text.name).append(" gauge\n");
}

void appendCrlLine(std::string& result, CrlFamily family, std::string_view label, int64_t value) {
  result.append(kCrlFamilyTexts[static_cast<size_t>(family)].name).append("{file=");
  appendQuotedLabelValue(result, label);
  result.append("} ");
  appendDecimal(result, value);
  result.push_back('\n');
}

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
