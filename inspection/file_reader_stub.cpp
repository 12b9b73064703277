// Placeholder until the real reader lands.
#include "inspection/file_reader.h"

bool readWholeFile(const char*, std::string&) { return false; }
