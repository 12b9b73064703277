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

// The families of a CRL file's series, each written as one group after its
// HELP and TYPE lines.
enum class CrlFamily : uint8_t { kReadable, kThisUpdate, kNextUpdate };
inline constexpr CrlFamily kCrlFamilies[] = {CrlFamily::kReadable, CrlFamily::kThisUpdate, CrlFamily::kNextUpdate};

// Appends the family's HELP and TYPE lines.
void appendCrlFamilyHeader(std::string& result, CrlFamily family);

// Appends "NAME{file=LABEL} VALUE\n", the label quoted.
void appendCrlLine(std::string& result, CrlFamily family, std::string_view label, int64_t value);

}  // namespace metrics
