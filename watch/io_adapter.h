/*
 * Wraps label quoting, certificate inspection and text publishing in small inline functions.
 * InspectionDetail and PublishResult each hold a single value, the result of the call they wrap.
 * An inspection comes first and its detail is then passed to explainInspection, which works from
 * the path and the buffers alone.
 */
#pragma once
// Stand-ins until the inspection and publication interfaces arrive.

#include <string>
#include <string_view>

#include "metrics/quote.h"

inline void appendEscapedLabelText(std::string& out, std::string_view text) {
  const std::string quoted = quoteLabelValue(text);
  // Drops the quotes at both ends: a quoted text of 6 characters gives the 4 from index 1. An
  // empty text, quoted as two characters, appends nothing.
  out.append(quoted, 1, quoted.size() - 2);
}

#include <cstdint>
#include <cerrno>
#include <cstring>

#include "inspection/explain.h"
#include "inspection/inspect.h"
#include "metrics/lines.h"
#include "publish.h"

struct InspectionDetail {
  Inspection inspection;
};

inline InspectionDetail inspectCertificateDetailed(const char* path, InspectionBuffers& buffers) {
  return {inspectCertificate(path, buffers)};
}

// The reason comes from a new explainCertificate call on the path, so it tells of the file as that
// call finds it, not as the detail recorded it.
inline std::string explainInspection(const char* path, const InspectionDetail&, InspectionBuffers& buffers) {
  return explainCertificate(path, buffers).reason;
}

// The line ends in its own newline. Any `good` other than 1 takes the reason's branch, and
// `expires` is then not shown.
inline std::string explanationLine(std::string_view path, const Explanation& explanation) {
  std::string line;
  appendQuotedLabelValue(line, path);
  if (explanation.inspection.good == 1) {
    const int64_t expires = explanation.inspection.expires;
    line += ": readable 1, notAfter " + formatInstant(expires) + " (" + std::to_string(expires) + ")\n";
  } else {
    line += ": readable 0: " + explanation.reason + "\n";
  }
  return line;
}

inline void appendLabelledLines(std::string& result, std::string_view label, int good, int64_t expires) {
  appendFileLines(result, label, good, expires);
}

struct PublishResult {
  bool published;
  // Explicit, so a result can be tested in a condition but does not turn silently into a number.
  explicit operator bool() const { return published; }
};

inline PublishResult publishTextfileWithResult(std::string_view text, std::string_view output) {
  return {publishTextfile(text, output)};
}

inline std::string describePublishFailure(const PublishResult&, std::string_view) { return "it failed"; }
