#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace metrics {

// Appends `text` between double quotes, escaping what is not printable UTF-8:
// `"` `\` and a line feed as \" \\ and \n; every other escape (\t, \xe9,
// \u00a0, \U000f0000, ...) with its backslash doubled, because the node
// exporter's text format accepts only \\ \" and \n and rejects the whole file
// on any other. The exporter then serves the escape text itself, e.g. a\tb.
void appendQuotedLabelValue(std::string& out, std::string_view text);

// The most bytes the escaping writes for one byte of text: "\\xff".
inline constexpr size_t kMaxEscapedBytesPerByte = 5;

// The same escaping without the double quotes around it, for a name written
// inside other text, such as "FILE:LINE:" at the head of a message.
void appendEscapedLabelText(std::string& out, std::string_view text);

std::string quoteLabelValue(std::string_view text);

// Whether `text` is printable ASCII but for `"` and `\`: text that is its own
// quoting between the double quotes, checked eight bytes at a time. False for
// any byte above 0x7F, also where appendQuotedLabelValue would copy it.
bool isPlainAsciiLabelText(std::string_view text);

}  // namespace metrics
