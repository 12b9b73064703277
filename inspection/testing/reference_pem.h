#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// A plain, slow version of findFirstPemBlock, written step by step from the
// rules with its own base64 decoder, to check the fast search against.
[[nodiscard]] bool referenceFindFirstPemBlock(std::string_view data, std::vector<uint8_t>& der);
