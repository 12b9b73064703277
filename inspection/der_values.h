#pragma once

#include <cstdint>

#include "inspection/der.h"

namespace der {

// The contents of a BOOLEAN: only 0x00 (false) and 0xFF (true).
[[nodiscard]] bool parseBoolean(Input in, bool& value);

// Whether `in` is the contents of a DER INTEGER: at least one byte, in the
// shortest two's-complement form. `negative` gets its sign.
[[nodiscard]] bool isValidInteger(Input in, bool& negative);
// The contents of an INTEGER whose value fits the target type.
[[nodiscard]] bool parseInt64(Input in, int64_t& value);
[[nodiscard]] bool parseUint64(Input in, uint64_t& value);

struct BitString {
  Input bytes;             // The bits, first bit in the high bit of bytes[0].
  uint8_t unusedBits = 0;  // Bits of the last byte that carry nothing.
};
// The contents of a BIT STRING.
[[nodiscard]] bool parseBitString(Input in, BitString& value);

// Whether `in` is the contents of a well-formed OBJECT IDENTIFIER.
[[nodiscard]] bool isValidOid(Input in);

}  // namespace der
