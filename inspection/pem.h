#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// Finds the first well-formed PEM block in `data`, whatever its label, and
// decodes its base64 body into `der`. Returns false when there is none.
[[nodiscard]] bool findFirstPemBlock(std::string_view data, std::vector<uint8_t>& der);
