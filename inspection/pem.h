#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// The first well-formed PEM block of some data.
struct PemBlock {
  std::span<const uint8_t> der;  // the decoded body
  std::string_view label;        // the text between "-----BEGIN " and "-----"
  size_t beginOffset = 0;        // where the BEGIN line starts in the data
};

// Finds the first well-formed PEM block in `data`, whatever its label, and
// decodes its body over the body's own text, so that a block as large as the
// file costs no second copy. The data after the BEGIN line is then no longer
// the text it was; `block` points into `data`. Returns false when there is no
// block, leaving `data` as it was.
[[nodiscard]] bool findFirstPemBlockInPlace(std::span<char> data, PemBlock& block);
// The same, but a body that decodes into `room` is checked and decoded there
// in one pass instead; `block.der` may then point into `room`.
[[nodiscard]] bool findFirstPemBlockInPlace(std::span<char> data, std::span<uint8_t> room, PemBlock& block);

// The same for data that stays as it is: the body is decoded into `der`,
// which `block.der` then points to. `der` is written only on success.
[[nodiscard]] bool findFirstPemBlock(std::string_view data, std::vector<uint8_t>& der, PemBlock& block);
[[nodiscard]] bool findFirstPemBlock(std::string_view data, std::vector<uint8_t>& der);
