#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "inspection/der/der.h"

namespace der {

// The rules of the universal types' contents below, as a refusal tells them:
// X(reason, sentence), with {found} as in DER_ELEMENT_REFUSALS.
#define DER_CONTENTS_REFUSALS(X)                                                               \
  X(kEmptyInteger, "an INTEGER has no contents")                                               \
  X(kIntegerNotShortest, "an INTEGER is not in its shortest form")                             \
  X(kBooleanValue, "a BOOLEAN is written other than 00 (FALSE) or FF (TRUE)")                  \
  X(kMalformedOid, "an OBJECT IDENTIFIER is malformed")                                        \
  X(kMalformedBitString, "a BIT STRING is malformed (its unused-bits octet or its last byte)") \
  X(kMalformedContents, "{found} has malformed contents")

enum class Reason : uint8_t {
  kNone,
#define DER_REASON(reason, sentence) reason,
  DER_ELEMENT_REFUSALS(DER_REASON) DER_CONTENTS_REFUSALS(DER_REASON)
#undef DER_REASON
};

inline constexpr const char* kReasonSentences[] = {
    "",
#define DER_SENTENCE(reason, sentence) sentence,
    DER_ELEMENT_REFUSALS(DER_SENTENCE) DER_CONTENTS_REFUSALS(DER_SENTENCE)
#undef DER_SENTENCE
};

// The sentence of `reason`, with the braces its Fault fills.
constexpr const char* sentence(Reason reason) { return kReasonSentences[static_cast<size_t>(reason)]; }

// Which rule the contents `in` of an element with `tag` break: for an
// INTEGER, BOOLEAN, OBJECT IDENTIFIER or BIT STRING the rule of its type,
// else kMalformedContents, the type's rules being its reader's.
[[nodiscard, gnu::cold]] Reason contentsFault(Tag tag, Input in);

// The contents of a BOOLEAN: only 0x00 (false) and 0xFF (true).
[[nodiscard]] inline bool parseBoolean(Input in, bool& value) {
  if (in.size() != 1) return false;
  // X.690 11.1: TRUE is encoded as all bits set.
  if (in[0] != 0x00 && in[0] != 0xff) return false;
  value = in[0] == 0xff;
  return true;
}

// Whether `in` is the contents of a DER INTEGER: at least one byte, in the
// shortest two's-complement form. `negative` gets its sign.
[[nodiscard]] inline bool isValidInteger(Input in, bool& negative) {
  // X.690 8.3.1: the contents are one or more octets.
  if (in.empty()) return false;
  // X.690 8.3.2: the first nine bits are never all zeros or all ones.
  if (in.size() > 1) {
    if (in[0] == 0x00 && (in[1] & 0x80) == 0) return false;
    if (in[0] == 0xff && (in[1] & 0x80) != 0) return false;
  }
  negative = (in[0] & 0x80) != 0;
  return true;
}

// The contents of an INTEGER whose value fits the target type.
[[nodiscard]] inline bool parseInt64(Input in, int64_t& value) {
  bool negative = false;
  if (!isValidInteger(in, negative) || in.size() > 8) return false;
  uint64_t bits = negative ? ~uint64_t{0} : 0;
  for (uint8_t octet : in) bits = (bits << 8) | octet;
  value = static_cast<int64_t>(bits);
  return true;
}

struct BitString {
  Input bytes;             // The bits, first bit in the high bit of bytes[0].
  uint8_t unusedBits = 0;  // Bits of the last byte that carry nothing.
};
// The contents of a BIT STRING.
[[nodiscard]] inline bool parseBitString(Input in, BitString& value) {
  if (in.empty()) return false;
  uint8_t unused = in[0];
  // X.690 8.6.2.2: the initial octet counts 0 to 7 unused bits.
  if (unused > 7) return false;
  Input bytes = in.skipFirst(1);
  // X.690 8.6.2.3: an empty bit string has no unused bits.
  if (bytes.empty() && unused != 0) return false;
  // X.690 11.2.1: the unused bits are zero.
  if (!bytes.empty() && (bytes.back() & ((1u << unused) - 1u)) != 0) return false;
  value.bytes = bytes;
  value.unusedBits = unused;
  return true;
}

namespace oid_detail {

template <typename Word>
Word load(const uint8_t* at) {
  Word word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// The high bit of each byte of `word` that is 0x80 and starts a
// subidentifier, `before` holding in each byte the byte that precedes it:
// the bytes compared all at once, exactly (no carry crosses a byte).
template <typename Word>
Word paddedStarts(Word word, Word before) {
  constexpr Word kOnes = static_cast<Word>(~Word{0}) / 0xff;
  constexpr Word kHigh = static_cast<Word>(kOnes * 0x80);
  constexpr Word kLow = static_cast<Word>(kOnes * 0x7f);
  Word x = static_cast<Word>(word ^ kHigh);  // zero where the byte is 0x80
  Word zero = static_cast<Word>(~(((x & kLow) + kLow) | x) & kHigh);
  return static_cast<Word>(zero & ~before);
}

// The bytes that precede those of `word`, read from its own first bytes,
// the first of them having none: a subidentifier starts there.
template <typename Word>
Word shiftedIn(Word word) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<Word>(word << 8);
  } else {
    return static_cast<Word>(word >> 8);
  }
}

// Whether any of the `n` bytes at `at`, from one to two Words, is a padding
// 0x80 that starts a subidentifier: two loads that overlap as they must to
// cover the bytes, each compared with the bytes one place before it.
template <typename Word>
bool anyPaddingIn(const uint8_t* at, size_t n) {
  constexpr size_t kSize = sizeof(Word);
  Word first = load<Word>(at);
  Word found = paddedStarts(first, shiftedIn(first));
  if (n > kSize) found |= paddedStarts(load<Word>(at + n - kSize), load<Word>(at + n - kSize - 1));
  return found != 0;
}

// The same for more than two words, a word at a time.
bool anyPaddingInLong(const uint8_t* at, size_t n);

}  // namespace oid_detail

// Whether `in` is the contents of a well-formed OBJECT IDENTIFIER.
[[nodiscard]] inline bool isValidOid(Input in) {
  // X.690 8.19.2: at least one subidentifier (the first joins two arcs), the
  // last of which ends: its last octet has bit 8 clear.
  size_t n = in.size();
  if (n == 0 || (in.back() & 0x80) != 0) return false;
  // X.690 8.19.2: each subidentifier in as few octets as possible, so none
  // starts with 0x80. One octet, its bit 8 clear, is not 0x80.
  const uint8_t* at = in.data();
  if (n > 16) return !oid_detail::anyPaddingInLong(at, n);
  if (n >= 8) return !oid_detail::anyPaddingIn<uint64_t>(at, n);
  if (n >= 4) return !oid_detail::anyPaddingIn<uint32_t>(at, n);
  if (n >= 2) return !oid_detail::anyPaddingIn<uint16_t>(at, n);
  return true;
}

// Whether every byte of `text` is below 0x80. Most values are short: two
// words at a time, then the last bytes by loads that may overlap those
// already seen, which leaves the OR of all the bytes the same.
[[nodiscard]] inline bool isAscii(Input text) {
  const uint8_t* at = text.data();
  size_t size = text.size();
  auto load = [](const uint8_t* from, auto word) {
    std::memcpy(&word, from, sizeof word);
    return uint64_t{word};
  };
  uint64_t high = 0;
  if (size > 16) {
    // Two words a step, then the last two, which may overlap those.
    for (size_t i = 0; i + 16 < size; i += 16) high |= load(at + i, uint64_t{}) | load(at + i + 8, uint64_t{});
    high |= load(at + size - 16, uint64_t{}) | load(at + size - 8, uint64_t{});
  } else if (size >= 8) {
    high = load(at, uint64_t{}) | load(at + size - 8, uint64_t{});
  } else if (size >= 4) {
    high = load(at, uint32_t{}) | load(at + size - 4, uint32_t{});
  } else if (size >= 2) {
    high = load(at, uint16_t{}) | load(at + size - 2, uint16_t{});
  } else if (size == 1) {
    high = at[0];
  }
  return (high & 0x8080808080808080u) == 0;
}

}  // namespace der
