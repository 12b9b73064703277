#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "metrics/line_writer.h"
#include "metrics/series_table.h"

namespace metrics {

// Appends "vostrel_certificate_probe_timestamp_seconds <seconds>\n".
void appendTimestampLine(std::string& result, int64_t seconds);

// Appends the probe's lines of one certificate file, its rows in the table's
// order, each with the file label `label`, quoted.
void appendLabelledLines(std::string& result, std::string_view label, int good, int64_t expires);

// The same lines labelled with the base name of `path`, as the probe labels them.
void appendFileLines(std::string& result, std::string_view path, int good, int64_t expires);

// Appends the HELP and TYPE lines of `family`.
void appendFamilyHeader(std::string& result, const Family& family);

// Whether `row` has a sample for a series with `facts`.
inline bool hasSample(const SeriesRow& row, const SeriesFacts& facts) {
  if (row.crl != facts.crl || (row.onlyReadable && facts.readable != 1)) return false;
  return !row.needsNextUpdate || facts.readable != 1 || facts.hasNextUpdate;
}

// writeSeriesLine at the end of `result`.
void appendSeriesLine(std::string& result, const SeriesRow& row, std::string_view escapedLabel,
                      const SeriesFacts& facts);

}  // namespace metrics
