#include "inspection/pem/base64.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace pem {

namespace {

constexpr uint8_t kSkip = 0x40;
constexpr uint8_t kPad = 0x41;
constexpr uint8_t kInvalid = 0xff;

constexpr std::array<uint8_t, 256> makeTable() {
  std::array<uint8_t, 256> table{};
  table.fill(kInvalid);
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<uint8_t>(alphabet[i])] = static_cast<uint8_t>(i);
  }
  for (char c : {' ', '\t', '\r', '\n'}) table[static_cast<uint8_t>(c)] = kSkip;
  table['='] = kPad;
  return table;
}

constexpr std::array<uint8_t, 256> kTable = makeTable();

uint8_t classify(char c) { return kTable[static_cast<uint8_t>(c)]; }

// Whether the eight bytes at `p` are all digits. One test for eight lookups:
// every value that is no digit has bit 6 or 7 set.
bool areEightDigits(const char* p) {
  uint32_t any = 0;
  for (int i = 0; i < 8; ++i) any |= kTable[static_cast<uint8_t>(p[i])];
  return any < 64;
}

// Four tables, one per place in a quantum, give a digit's bits already moved
// to where they land in the little-endian word of the three decoded bytes, so
// that a quantum is four lookups ORed together. Every other byte sets bit 24.
constexpr uint32_t kNotDigit = 0x01000000;

using QuantumTable = std::array<uint32_t, 256>;

constexpr QuantumTable makeQuantumTable(int place) {
  QuantumTable table{};
  for (size_t c = 0; c < 256; ++c) {
    uint32_t value = kTable[c];
    if (value >= 64) {
      table[c] = kNotDigit;
      continue;
    }
    uint32_t bits = value << (18 - 6 * place);
    table[c] = (bits >> 16 & 0xff) | (bits & 0xff00) | (bits & 0xff) << 16;
  }
  return table;
}

constexpr std::array<QuantumTable, 4> kQuantumTables = {
    makeQuantumTable(0), makeQuantumTable(1), makeQuantumTable(2), makeQuantumTable(3)};

// The three bytes of the quantum at `p`, or kNotDigit or more when any of its
// four bytes is no digit.
uint32_t readQuantum(const char* p) {
  return kQuantumTables[0][static_cast<uint8_t>(p[0])] | kQuantumTables[1][static_cast<uint8_t>(p[1])] |
         kQuantumTables[2][static_cast<uint8_t>(p[2])] | kQuantumTables[3][static_cast<uint8_t>(p[3])];
}

// The three bytes of a quantum as the tables give them, byte 0 lowest. On
// little-endian machines one four-byte store, whose fourth byte is spare room.
void storeQuantum(uint8_t* next, uint32_t word) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(next, &word, 4);
  } else {
    next[0] = static_cast<uint8_t>(word);
    next[1] = static_cast<uint8_t>(word >> 8);
    next[2] = static_cast<uint8_t>(word >> 16);
  }
}

// The end of the check at `i`, the first byte that is neither digit nor
// blank, with `digits` digits before it: the padding, or the byte that ends
// the body.
Base64Prefix checkPadding(std::string_view text, size_t i, size_t digits) {
  const size_t digitsEnd = i;
  size_t pads = 0;
  for (; i < text.size(); ++i) {
    uint8_t value = classify(text[i]);
    if (value == kPad) {
      ++pads;
    } else if (value != kSkip) {
      break;
    }
  }
  // Padding completes the last quantum: "xx==" or "xxx=", never more.
  if (pads > 2 || (digits + pads) % 4 != 0) return {i, digitsEnd, std::nullopt};
  return {i, digitsEnd, digits / 4 * 3 + (pads == 0 ? 0 : 3 - pads)};
}

// The check, one byte at a time from `i`, with `digits` digits before it.
Base64Prefix checkFrom(std::string_view text, size_t i, size_t digits) {
  // After a block of eight that is not all digits, the next eight bytes go one
  // at a time, so that no byte is looked at in more than one failed block.
  size_t slowUntil = 0;
  while (i < text.size()) {
    if (i >= slowUntil) {
      if (text.size() - i >= 8 && areEightDigits(text.data() + i)) {
        digits += 8;
        i += 8;
        continue;
      }
      slowUntil = i + 8;
    }
    uint8_t value = classify(text[i]);
    if (value < 64) {
      ++digits;
    } else if (value != kSkip) {
      break;
    }
    ++i;
  }
  return checkPadding(text, i, digits);
}

// Decodes whole blocks of digits from `p` to `out`, and the line feeds
// between them, and returns where it stopped; `out` moves past the bytes.
using WideBlocks = const char* (*)(const char* p, const char* end, uint8_t*& out);

// Blocks of digits from `p` as far as they go, then whole quanta, and again
// after each line feed; stops where neither goes on, or at `end`. Only after
// a whole quantum, so the caller's partial quantum is empty.
template <WideBlocks kWide>
[[gnu::always_inline]] inline const char* wideThenQuanta(const char* p, const char* end, uint8_t*& out) {
  for (;;) {
    p = kWide(p, end, out);
    while (end - p >= 4) {
      uint32_t word = readQuantum(p);
      if (word >= kNotDigit) break;
      storeQuantum(out, word);
      out += 3;
      p += 4;
    }
    if (p == end) return p;
    if (*p == '\n') {
      ++p;
    } else if (*p == '\r' && end - p >= 2 && p[1] == '\n') {
      p += 2;
    } else {
      return p;
    }
  }
}

// Stores the three bytes of the four digits gathered in `bits`.
[[gnu::always_inline]] inline uint8_t* storeGathered(uint8_t* out, uint32_t bits) {
  storeQuantum(out, bits >> 16 | (bits & 0xff00) | (bits & 0xff) << 16);
  return out + 3;
}

// Adds the digit `value` to the quantum gathered in `bits` and `count`, and
// stores the quantum's three bytes once it has its four digits.
[[gnu::always_inline]] inline void gatherDigit(uint8_t value, uint32_t& bits, int& count, uint8_t*& out) {
  bits = bits << 6 | value;
  if (++count < 4) return;
  out = storeGathered(out, bits);
  bits = 0;
  count = 0;
}

// Stores the whole bytes of the last `count` digits (2 or 3) before the
// padding; the padding bits below the last whole byte are not looked at.
[[gnu::always_inline]] inline uint8_t* storeLastDigits(uint8_t* out, uint32_t bits, int count) {
  if (count == 3) {
    *out++ = static_cast<uint8_t>(bits >> 10);
    *out++ = static_cast<uint8_t>(bits >> 2);
  } else if (count == 2) {
    *out++ = static_cast<uint8_t>(bits >> 4);
  }
  return out;
}

// Decodes the digits and blanks of text[0, end), which a check accepted, to
// `out`, which may be the text itself: the output stays behind the input, and
// a store wider than its bytes only reaches input already read. Returns where
// the output ends. `wide` decodes whole blocks of digits from `p` to `out`
// and returns how many bytes of text it took. Inlined into each vector path,
// so that its blocks are inlined too.
template <WideBlocks kWide>
[[gnu::always_inline]] inline uint8_t* decodePrechecked(const char* p, const char* end, uint8_t* out) {
  uint32_t bits = 0;
  int count = 0;
  while (p != end) {
    if (count == 0) {
      // Here every quantum so far is whole: blocks of digits go at once, so
      // that PEM lines stop them only at line breaks.
      p = wideThenQuanta<kWide>(p, end, out);
      if (p == end) break;
    }
    uint8_t value = classify(*p++);
    if (value != kSkip) gatherDigit(value, bits, count, out);
  }
  return storeLastDigits(out, bits, count);
}

// Where a one-pass decode stopped, and where its output ends, or nullptr when
// the text up to there is no valid body.
struct Decoded {
  const char* stop;
  uint8_t* outEnd;
};

// Checks and decodes text from `p` to `out` in one pass, up to the first byte
// that no body may hold there, or `end`; `out` is written also when the text
// turns out invalid.
template <WideBlocks kWide>
[[gnu::always_inline]] inline Decoded checkAndDecode(const char* p, const char* end, uint8_t* out) {
  uint32_t bits = 0;
  int count = 0;
  while (p != end) {
    if (count == 0) {
      p = wideThenQuanta<kWide>(p, end, out);
      if (p == end) break;
    }
    // Then one byte at a time, up to the end of a quantum or of a run of
    // blanks between quanta.
    uint8_t value = classify(*p);
    if (value < 64) {
      ++p;
      gatherDigit(value, bits, count, out);
      continue;
    }
    if (value == kSkip) {
      ++p;
      continue;
    }
    if (value != kPad) return {p, count == 0 ? out : nullptr};
    // Padding completes the last quantum: "xx==" or "xxx=", and only blanks
    // follow it.
    int pads = 0;
    for (; p != end; ++p) {
      value = classify(*p);
      if (value == kPad) {
        ++pads;
      } else if (value != kSkip) {
        break;
      }
    }
    if (count < 2 || count + pads != 4) return {p, nullptr};
    return {p, storeLastDigits(out, bits, count)};
  }
  return {p, count == 0 ? out : nullptr};
}

const char* noWideBlocks(const char* p, const char*, uint8_t*&) { return p; }

#if defined(__x86_64__)

// A byte is a digit or a blank when its two nibbles' tables share no bit.
// Each bit stands for a range of high nibbles times a set of low nibbles that
// holds nothing valid: bit 0 every byte with high nibble 1 or 8 to 15, bit 1
// the control bytes other than tab, line feed and carriage return, bit 2
// the 0x2_ bytes other than space, "+" and "/", bit 3 ":" to "?", "[" to "_"
// and "{" to 0x7f, bit 4 ":", bit 5 "@" and "`".
constexpr std::array<uint8_t, 16> makeLowNibbleBits() {
  std::array<uint8_t, 16> bits{};
  for (int low = 0; low < 16; ++low) {
    uint8_t b = 1;
    if (low != 0x9 && low != 0xa && low != 0xd) b |= 2;
    if (low != 0x0 && low != 0xb && low != 0xf) b |= 4;
    if (low >= 0xb) b |= 8;
    if (low == 0xa) b |= 16;
    if (low == 0x0) b |= 32;
    bits[static_cast<size_t>(low)] = b;
  }
  return bits;
}
constexpr std::array<uint8_t, 16> kLowNibbleBits = makeLowNibbleBits();
constexpr std::array<uint8_t, 16> kHighNibbleBits = {2, 1, 4, 8 | 16, 32, 8, 32, 8, 1, 1, 1, 1, 1, 1, 1, 1};

// The same for digits alone: every byte with high nibble 0 is refused, and
// bit 5 refuses the space as it refuses "@" and "`".
constexpr std::array<uint8_t, 16> kHighNibbleDigitBits = {0xff, 1, 4 | 32, 8 | 16, 32, 8, 32, 8,
                                                          1,    1, 1,      1,      1,  1, 1,  1};

constexpr bool nibbleTablesMatch() {
  for (size_t c = 0; c < 256; ++c) {
    bool valid = kTable[c] < 64 || kTable[c] == kSkip;
    if (valid != ((kLowNibbleBits[c & 15] & kHighNibbleBits[c >> 4]) == 0)) return false;
    if ((kTable[c] < 64) != ((kLowNibbleBits[c & 15] & kHighNibbleDigitBits[c >> 4]) == 0)) return false;
  }
  return true;
}
static_assert(nibbleTablesMatch());

// What to add to a digit to get its value, by its high nibble; "/" is moved
// to entry 1 because it alone of the 0x2_ digits is compared for.
constexpr std::array<int8_t, 16> kShiftByHighNibble = {0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0};

__m128i load16(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

// The bits of the bytes that are neither digits nor blanks, and of the blanks.
struct Classes {
  uint32_t invalid;
  uint32_t blank;
};

__attribute__((target("ssse3"))) Classes classify16(__m128i x) {
  const __m128i low = _mm_and_si128(x, _mm_set1_epi8(0x0f));
  const __m128i high = _mm_and_si128(_mm_srli_epi16(x, 4), _mm_set1_epi8(0x0f));
  const __m128i bad = _mm_and_si128(_mm_shuffle_epi8(load16(kLowNibbleBits.data()), low),
                                    _mm_shuffle_epi8(load16(kHighNibbleBits.data()), high));
  const uint32_t invalid = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bad, _mm_setzero_si128()))) ^ 0xffff;
  // Signed: bytes from 0x80 up count as blanks here, but they are invalid.
  const uint32_t blank = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(_mm_set1_epi8(0x21), x)));
  return {invalid, blank};
}

__attribute__((target("avx2"))) Classes classify32(__m256i x) {
  const __m256i low = _mm256_and_si256(x, _mm256_set1_epi8(0x0f));
  const __m256i high = _mm256_and_si256(_mm256_srli_epi16(x, 4), _mm256_set1_epi8(0x0f));
  const __m256i lowTable = _mm256_broadcastsi128_si256(load16(kLowNibbleBits.data()));
  const __m256i highTable = _mm256_broadcastsi128_si256(load16(kHighNibbleBits.data()));
  const __m256i bad = _mm256_and_si256(_mm256_shuffle_epi8(lowTable, low), _mm256_shuffle_epi8(highTable, high));
  const uint32_t invalid = ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bad, _mm256_setzero_si256())));
  const uint32_t blank = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(_mm256_set1_epi8(0x21), x)));
  return {invalid, blank};
}

// Digits among the first `n` bytes of a block, given its blanks.
size_t digitsBefore(uint32_t blank, uint32_t n) {
  const uint32_t below = n == 32 ? ~0u : (1u << n) - 1;
  return n - static_cast<size_t>(std::popcount(blank & below));
}

// The check from a block that holds a byte that is neither digit nor blank:
// the end of the check at that byte.
Base64Prefix checkFromBlock(std::string_view text, size_t i, size_t digits, Classes c) {
  const uint32_t first = static_cast<uint32_t>(std::countr_zero(c.invalid));
  return checkPadding(text, i + first, digits + digitsBefore(c.blank, first));
}

// Checks whole blocks from `i` while they hold only digits and blanks.
__attribute__((target("ssse3,popcnt"))) Base64Prefix checkSsse3(std::string_view text, size_t i, size_t digits) {
  for (; text.size() - i >= 16; i += 16) {
    const Classes c = classify16(load16(text.data() + i));
    if (c.invalid != 0) return checkFromBlock(text, i, digits, c);
    digits += 16 - static_cast<size_t>(std::popcount(c.blank));
  }
  return checkFrom(text, i, digits);
}

// How long the line break is that follows 64 bytes at `p`: 1 for a line
// feed, 2 for a carriage return and a line feed, else 0.
size_t lineBreakAfter64(const char* p, const char* end) {
  if (end - p >= 65 && p[64] == '\n') return 1;
  if (end - p >= 66 && p[64] == '\r' && p[65] == '\n') return 2;
  return 0;
}

// A vector whose value the compiler no longer knows. Left to itself it builds
// a broadcast constant afresh for every block of a loop instead of keeping it
// in a register.
__attribute__((target("avx2"))) __m256i opaque(__m256i x) {
  __asm__("" : "+x"(x));
  return x;
}

// The tables of a check for digits alone that takes 32 bytes in five
// instructions. The low nibble's table is looked up by the byte itself and
// holds the complement of kLowNibbleBits: a byte from 0x80 up looks up 0,
// which the complement makes every bit, so that its high nibble's bits (1)
// refuse it with no mask.
struct DigitTables {
  __m256i nibble;
  __m256i lowComplement;
  __m256i high;
};

constexpr std::array<uint8_t, 16> makeLowNibbleComplement() {
  std::array<uint8_t, 16> bits{};
  for (size_t low = 0; low < 16; ++low) bits[low] = static_cast<uint8_t>(~kLowNibbleBits[low]);
  return bits;
}
constexpr std::array<uint8_t, 16> kLowNibbleComplement = makeLowNibbleComplement();

constexpr bool digitTablesMatch() {
  for (size_t c = 0; c < 256; ++c) {
    const uint8_t looked = c >= 0x80 ? 0 : kLowNibbleComplement[c & 15];
    if ((kTable[c] < 64) != ((~looked & kHighNibbleDigitBits[c >> 4] & 0xff) == 0)) return false;
  }
  return true;
}
static_assert(digitTablesMatch());

__attribute__((target("avx2"))) DigitTables digitTables() {
  return {opaque(_mm256_set1_epi8(0x0f)),
          opaque(_mm256_broadcastsi128_si256(load16(kLowNibbleComplement.data()))),
          opaque(_mm256_broadcastsi128_si256(load16(kHighNibbleDigitBits.data())))};
}

// Whether the 32 bytes at `p` are all digits: no byte has a bit both in its
// high nibble's entry and outside its low nibble's complement.
__attribute__((target("avx2"))) bool areThirtyTwoDigits(const char* p, const DigitTables& k) {
  const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i high = _mm256_and_si256(_mm256_srli_epi16(x, 4), k.nibble);
  return _mm256_testc_si256(_mm256_shuffle_epi8(k.lowComplement, x), _mm256_shuffle_epi8(k.high, high)) != 0;
}

// The end of the run of lines of 64 digits and the line break `kBreak` from
// `p`, whose digits are then 64 for each line.
template <char... kBreak>
__attribute__((target("avx2"))) const char* skipLinesOf64Digits(const char* p, const char* end, const DigitTables& k) {
  constexpr std::ptrdiff_t kLine = 64 + sizeof...(kBreak);
  if (end - p < kLine) return p;
  const char* const last = end - kLine;
  const char lineBreak[] = {kBreak...};
  for (; p <= last && std::memcmp(p + 64, lineBreak, sizeof lineBreak) == 0 && areThirtyTwoDigits(p, k) &&
         areThirtyTwoDigits(p + 32, k);
       p += kLine) {
  }
  return p;
}

// Where the lines of 64 digits and a line break that start at `p` end, and
// how many digits they hold.
struct Lines {
  const char* end;
  size_t digits;
};

// Most PEM bodies are such lines, all with a line feed or all with a carriage
// return and a line feed: a line costs a check for digits alone, and its
// blanks' count no look at them. Kept out of line, so that the loops keep
// their constants in registers.
[[gnu::noinline]] __attribute__((target("avx2"))) Lines checkLines(const char* p, const char* end) {
  const DigitTables k = digitTables();
  const char* const lineFeeds = skipLinesOf64Digits<'\n'>(p, end, k);
  if (lineFeeds != p) return {lineFeeds, static_cast<size_t>(lineFeeds - p) / 65 * 64};
  const char* const carriageReturns = skipLinesOf64Digits<'\r', '\n'>(p, end, k);
  return {carriageReturns, static_cast<size_t>(carriageReturns - p) / 66 * 64};
}

// Other lines, and the last, go a block at a time; a new line of 64 digits
// can start only after a block with a blank.
__attribute__((target("avx2,popcnt"))) Base64Prefix checkAvx2(std::string_view text) {
  const char* const end = text.data() + text.size();
  size_t i = 0;
  size_t digits = 0;
  bool lineStart = true;
  for (;;) {
    if (lineStart) {
      const Lines lines = checkLines(text.data() + i, end);
      i = static_cast<size_t>(lines.end - text.data());
      digits += lines.digits;
    }
    if (text.size() - i < 32) break;
    const Classes c = classify32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text.data() + i)));
    if (c.invalid != 0) return checkFromBlock(text, i, digits, c);
    digits += 32 - static_cast<size_t>(std::popcount(c.blank));
    lineStart = c.blank != 0;
    i += 32;
  }
  return checkSsse3(text, i, digits);
}

// Sixteen digits to their twelve bytes, followed by four spare bytes.
__attribute__((target("ssse3"))) __m128i decodedBytes16(__m128i x) {
  const __m128i high = _mm_and_si128(_mm_srli_epi16(x, 4), _mm_set1_epi8(0x0f));
  const __m128i slash = _mm_cmpeq_epi8(x, _mm_set1_epi8('/'));
  const __m128i shift = _mm_shuffle_epi8(load16(kShiftByHighNibble.data()), _mm_add_epi8(high, slash));
  const __m128i values = _mm_add_epi8(x, shift);
  // Pairs of six bits to twelve, pairs of twelve to 24, then the three bytes
  // of each quantum in order.
  const __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
  const __m128i quanta = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
  return _mm_shuffle_epi8(quanta, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
}

__attribute__((target("ssse3"))) void decode16(__m128i x, uint8_t* out) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), decodedBytes16(x));
}

// Whether a block is all digits. Checked text holds only digits and blanks
// before its padding, and blanks are the bytes below 0x21, so there one
// comparison tells; other text needs the nibble tables.
template <bool kChecked>
__attribute__((target("ssse3"))) bool allDigits16(__m128i x) {
  if (kChecked) return _mm_movemask_epi8(_mm_cmpgt_epi8(_mm_set1_epi8(0x21), x)) == 0;
  const __m128i low = _mm_and_si128(x, _mm_set1_epi8(0x0f));
  const __m128i high = _mm_and_si128(_mm_srli_epi16(x, 4), _mm_set1_epi8(0x0f));
  const __m128i bad = _mm_and_si128(_mm_shuffle_epi8(load16(kLowNibbleBits.data()), low),
                                    _mm_shuffle_epi8(load16(kHighNibbleDigitBits.data()), high));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(bad, _mm_setzero_si128())) == 0xffff;
}

template <bool kChecked>
__attribute__((target("ssse3"))) const char* wideSsse3(const char* p, const char* end, uint8_t*& out) {
  for (;;) {
    for (; end - p >= 16; p += 16, out += 12) {
      const __m128i x = load16(p);
      if (!allDigits16<kChecked>(x)) break;
      decode16(x, out);
    }
    // PEM lines of 64 digits: the line feed, then the next line's blocks.
    if (end - p < 17 || *p != '\n') return p;
    ++p;
  }
}

__attribute__((target("avx2"))) __m256i load32(const char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The broadcast constants of the 32-byte blocks, built once for a run of them.
struct Avx2Constants {
  __m256i nibble;      // 0x0f
  __m256i slash;       // "/"
  __m256i aboveBlank;  // 0x21, above every blank
};

__attribute__((target("avx2"))) Avx2Constants avx2Constants() {
  return {opaque(_mm256_set1_epi8(0x0f)), opaque(_mm256_set1_epi8('/')), opaque(_mm256_set1_epi8(0x21))};
}

__attribute__((target("avx2"))) void decode32(__m256i x, uint8_t* out, const Avx2Constants& k) {
  const __m256i high = _mm256_and_si256(_mm256_srli_epi16(x, 4), k.nibble);
  const __m256i slash = _mm256_cmpeq_epi8(x, k.slash);
  const __m256i shiftTable = _mm256_broadcastsi128_si256(load16(kShiftByHighNibble.data()));
  const __m256i values = _mm256_add_epi8(x, _mm256_shuffle_epi8(shiftTable, _mm256_add_epi8(high, slash)));
  const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
  const __m256i quanta = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
  const __m256i lanes = _mm256_shuffle_epi8(
      quanta, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
                               2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
  const __m256i bytes = _mm256_permutevar8x32_epi32(lanes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
}

// Two vectors whose AND is nonzero at the bytes of a block that are no
// digits, so that one test tells whether the block is all digits. As for
// allDigits16, checked text needs only a comparison.
struct NonDigits {
  __m256i first;
  __m256i second;
};

template <bool kChecked>
__attribute__((target("avx2"))) NonDigits nonDigits32(__m256i x, const Avx2Constants& k) {
  if (kChecked) {
    const __m256i blanks = _mm256_cmpgt_epi8(k.aboveBlank, x);
    return {blanks, blanks};
  }
  const __m256i low = _mm256_and_si256(x, k.nibble);
  const __m256i high = _mm256_and_si256(_mm256_srli_epi16(x, 4), k.nibble);
  const __m256i lowTable = _mm256_broadcastsi128_si256(load16(kLowNibbleBits.data()));
  const __m256i highTable = _mm256_broadcastsi128_si256(load16(kHighNibbleDigitBits.data()));
  return {_mm256_shuffle_epi8(lowTable, low), _mm256_shuffle_epi8(highTable, high)};
}

template <bool kChecked>
__attribute__((target("avx2"))) bool allDigits32(__m256i x, const Avx2Constants& k) {
  const NonDigits bad = nonDigits32<kChecked>(x, k);
  return _mm256_testz_si256(bad.first, bad.second) != 0;
}

// The bits of a block's digits.
template <bool kChecked>
__attribute__((target("avx2"))) uint32_t digitBits32(__m256i x, const Avx2Constants& k) {
  const NonDigits bad = nonDigits32<kChecked>(x, k);
  const __m256i zero = _mm256_cmpeq_epi8(_mm256_and_si256(bad.first, bad.second), _mm256_setzero_si256());
  return static_cast<uint32_t>(_mm256_movemask_epi8(zero));
}

// The whole quanta among the digits that start the block `x` at `p`, which
// is not all digits, as the last block of a line is. A one-pass decode writes
// to room of its own, which holds the spare bytes of its stores; a decode over
// its own text may only overwrite text it has taken, and leaves what follows
// its first 16 digits to the caller.
template <bool kChecked>
__attribute__((target("avx2"))) void takeLeadingQuanta(__m256i x, uint32_t digits, const char*& p, uint8_t*& out) {
  int leading = std::countr_one(digits);
  __m128i half = _mm256_castsi256_si128(x);
  if (leading >= 16) {
    decode16(half, out);
    p += 16;
    out += 12;
    leading -= 16;
    half = _mm256_extracti128_si256(x, 1);
  }
  const int quanta = leading / 4;
  if (kChecked || quanta == 0) return;
  // At most nine bytes: an eight-byte store or a sixteen-byte one, neither
  // past the slack after them.
  const __m128i bytes = decodedBytes16(half);
  if (quanta == 3) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
  } else {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
  }
  p += 4 * quanta;
  out += 3 * quanta;
}

// Where a run of blocks stopped, in the text and in the output.
struct Progress {
  const char* p;
  uint8_t* out;
};

// Most PEM lines are 64 digits and a line break: they go a line at a time.
// Kept out of line, so that the loop keeps its constants in registers.
template <bool kChecked>
[[gnu::noinline]] __attribute__((target("avx2"))) Progress decodeLines(const char* p, const char* end, uint8_t* out) {
  const Avx2Constants k = avx2Constants();
  while (const size_t lineBreak = lineBreakAfter64(p, end)) {
    const __m256i first = load32(p);
    if (!allDigits32<kChecked>(first, k)) break;
    decode32(first, out, k);
    const __m256i second = load32(p + 32);
    if (!allDigits32<kChecked>(second, k)) return {p + 32, out + 24};
    decode32(second, out + 24, k);
    p += 64 + lineBreak;
    out += 48;
  }
  return {p, out};
}

template <bool kChecked>
__attribute__((target("avx2"))) const char* wideAvx2(const char* p, const char* end, uint8_t*& out) {
  const Avx2Constants k = avx2Constants();
  for (;;) {
    const Progress lines = decodeLines<kChecked>(p, end, out);
    p = lines.p;
    out = lines.out;
    // Other lines, and the last: a block at a time, then the whole quanta
    // before the first byte that is no digit.
    if (end - p < 32) break;
    const __m256i x = load32(p);
    const uint32_t digits = digitBits32<kChecked>(x, k);
    if (digits == ~0u) {
      decode32(x, out, k);
      p += 32;
      out += 24;
      continue;
    }
    takeLeadingQuanta<kChecked>(x, digits, p, out);
    // A line feed here follows whole quanta: on into the next line.
    if (*p != '\n') return p;
    ++p;
  }
  // Fewer than 32 bytes are left.
  if (end - p >= 16) {
    const __m128i x = load16(p);
    if (allDigits16<kChecked>(x)) {
      decode16(x, out);
      p += 16;
      out += 12;
    }
  }
  return p;
}

__attribute__((target("ssse3"))) uint8_t* decodePrecheckedSsse3(const char* p, const char* end, uint8_t* out) {
  return decodePrechecked<wideSsse3<true>>(p, end, out);
}

__attribute__((target("avx2"))) uint8_t* decodePrecheckedAvx2(const char* p, const char* end, uint8_t* out) {
  return decodePrechecked<wideAvx2<true>>(p, end, out);
}

__attribute__((target("ssse3"))) Decoded checkAndDecodeSsse3(const char* p, const char* end, uint8_t* out) {
  return checkAndDecode<wideSsse3<false>>(p, end, out);
}

__attribute__((target("avx2"))) Decoded checkAndDecodeAvx2(const char* p, const char* end, uint8_t* out) {
  return checkAndDecode<wideAvx2<false>>(p, end, out);
}

#endif  // __x86_64__

Base64Prefix check(std::string_view text, VectorLevel level) {
#if defined(__x86_64__)
  if (level == VectorLevel::kAvx2) return checkAvx2(text);
  if (level == VectorLevel::kSsse3) return checkSsse3(text, 0, 0);
#endif
  (void)level;
  return checkFrom(text, 0, 0);
}

// Decodes checked text to `out`; see decodePrechecked.
void decode(std::string_view text, const Base64Prefix& checked, uint8_t* out, VectorLevel level) {
  const char* p = text.data();
  const char* end = p + checked.digitsEnd;
#if defined(__x86_64__)
  if (level == VectorLevel::kAvx2) {
    decodePrecheckedAvx2(p, end, out);
    return;
  }
  if (level == VectorLevel::kSsse3) {
    decodePrecheckedSsse3(p, end, out);
    return;
  }
#endif
  (void)level;
  decodePrechecked<noWideBlocks>(p, end, out);
}

}  // namespace

Base64Prefix checkBase64Prefix(std::string_view text, VectorLevel level) { return check(text, level); }

void decodeCheckedBase64(std::string_view text, const Base64Prefix& prefix, uint8_t* out, VectorLevel level) {
  decode(text, prefix, out, level);
}

Base64Prefix decodeBase64PrefixTo(std::string_view text, uint8_t* out, VectorLevel level) {
  const char* p = text.data();
  const char* end = p + text.size();
  Decoded decoded;
#if defined(__x86_64__)
  if (level == VectorLevel::kAvx2) {
    decoded = checkAndDecodeAvx2(p, end, out);
  } else if (level == VectorLevel::kSsse3) {
    decoded = checkAndDecodeSsse3(p, end, out);
  } else
#endif
  {
    (void)level;
    decoded = checkAndDecode<noWideBlocks>(p, end, out);
  }
  const size_t length = static_cast<size_t>(decoded.stop - p);
  if (decoded.outEnd == nullptr) return {length, length, std::nullopt};
  return {length, length, static_cast<size_t>(decoded.outEnd - out)};
}

std::optional<size_t> decodeBase64InPlace(std::span<char> text, VectorLevel level) {
  std::string_view view(text.data(), text.size());
  Base64Prefix prefix = check(view, level);
  if (prefix.length != view.size() || !prefix.decodedSize) return std::nullopt;
  decode(view, prefix, reinterpret_cast<uint8_t*>(text.data()), level);
  return prefix.decodedSize;
}

}  // namespace pem
