#pragma once

#include <cstdint>
#include <cstring>

#include "inspection/der/der.h"

namespace der {

// The contents of a BOOLEAN: only 0x00 (false) and 0xFF (true).
[[nodiscard]] bool parseBoolean(Input in, bool& value);

// Whether `in` is the contents of a DER INTEGER: at least one byte, in the
// shortest two's-complement form. `negative` gets its sign.
[[nodiscard]] bool isValidInteger(Input in, bool& negative);
// The contents of an INTEGER whose value fits the target type.
[[nodiscard]] bool parseInt64(Input in, int64_t& value);

struct BitString {
  Input bytes;             // The bits, first bit in the high bit of bytes[0].
  uint8_t unusedBits = 0;  // Bits of the last byte that carry nothing.
};
// The contents of a BIT STRING.
[[nodiscard]] bool parseBitString(Input in, BitString& value);

// Whether `in` is the contents of a well-formed OBJECT IDENTIFIER.
[[nodiscard]] inline bool isValidOid(Input in) {
  // X.690 8.19.2: at least one subidentifier (the first joins two arcs), the
  // last of which ends: its last octet has bit 8 clear.
  if (in.empty() || (in.back() & 0x80) != 0) return false;
  // X.690 8.19.2: each subidentifier in as few octets as possible, so none
  // starts with 0x80.
  if (in[0] == 0x80) return false;
  for (size_t i = 1; i < in.size(); ++i) {
    if (in[i] == 0x80 && in[i - 1] < 0x80) return false;
  }
  return true;
}

// Whether every byte of `text` is below 0x80.
[[nodiscard]] inline bool isAscii(Input text) {
  const uint8_t* at = text.data();
  size_t left = text.size();
  uint64_t high = 0;
  for (; left >= 8; left -= 8, at += 8) {
    uint64_t word = 0;
    std::memcpy(&word, at, 8);
    high |= word;
  }
  for (; left > 0; --left, ++at) high |= *at;
  return (high & 0x8080808080808080u) == 0;
}

}  // namespace der
