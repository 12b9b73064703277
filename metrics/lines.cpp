#include "metrics/lines.h"

void appendTimestampLine(std::string&, int64_t) {}
void appendFileLines(std::string&, std::string_view, int, int64_t) {}
