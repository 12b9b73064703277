#pragma once

#include <string>
#include <string_view>

// Appends `text` between double quotes, escaping what is not printable UTF-8.
void appendQuotedLabelValue(std::string& out, std::string_view text);

std::string quoteLabelValue(std::string_view text);
