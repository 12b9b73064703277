// Placeholder until the real search lands.
#include "inspection/pem.h"

bool findFirstPemBlock(std::string_view, std::vector<uint8_t>&) { return false; }
