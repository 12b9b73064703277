#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Appends "vostrel_certificate_probe_timestamp_seconds <seconds>\n".
void appendTimestampLine(std::string& result, int64_t seconds);

// Appends the readability line and then the expiry line of one certificate
// file, both labelled with the quoted base name of `path`.
void appendFileLines(std::string& result, std::string_view path, int good, int64_t expires);
