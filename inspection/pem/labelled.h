#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "inspection/pem/pem.h"

namespace pem {

// The first well-formed block of `data` whose label `wanted` takes, decoded
// into `der` as findFirstPemBlock decodes; blocks of other labels are passed
// over. False when there is none.
[[nodiscard]] bool findFirstPemBlockLabelled(std::string_view data, bool (*wanted)(std::string_view label),
                                             std::vector<uint8_t>& der, PemBlock& block, VectorLevel level);

}  // namespace pem
