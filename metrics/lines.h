#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace metrics {

// Appends "vostrel_certificate_probe_timestamp_seconds <seconds>\n".
void appendTimestampLine(std::string& result, int64_t seconds);

// Appends the readability line and then the expiry line of one certificate
// file, both with the file label `label`, quoted.
void appendLabelledLines(std::string& result, std::string_view label, int good, int64_t expires);

// The same lines labelled with the base name of `path`, as the probe labels them.
void appendFileLines(std::string& result, std::string_view path, int good, int64_t expires);

}  // namespace metrics
