#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace jks {

// How long the Java serialization stream at the start of `in` is: its
// header and one object, as a JCEKS secret key entry holds its sealed key.
// The grammar is walked only to find where the object ends, within bounds
// (nesting, handles, every length against what remains); no object is made,
// no class named in it means anything here. False with `why`, one phrase,
// when the bytes are no such stream or break a bound.
[[nodiscard]] bool measureJavaStream(std::span<const uint8_t> in, size_t& length, std::string& why);

}  // namespace jks
