// Placeholders until the real units land.
#include "metrics/base_name.h"
#include "metrics/printable.h"
#include "metrics/quote.h"

// Returns a view of the caller's characters, so the result is valid only as long as they are.
std::string_view baseName(std::string_view path) { return path; }
void appendQuotedLabelValue(std::string&, std::string_view) {}
std::string quoteLabelValue(std::string_view) { return {}; }
bool isPrintable(char32_t) { return false; }
