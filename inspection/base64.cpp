#include "inspection/base64.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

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

// The decoded bytes are written after the `base` bytes `out` held, so that
// those stay as they were when the text turns out invalid. `out` grows by
// doubling, never past `limit`, so a text refused early costs little.
void makeRoom(std::vector<uint8_t>& out, size_t base, size_t limit, size_t at) {
  if (out.size() - at >= 4 || out.size() == limit) return;
  size_t grown = base + std::max<size_t>(2 * (out.size() - base), 256);
  out.resize(std::min(grown, limit));
}

}  // namespace

std::optional<size_t> base64DecodedSize(std::string_view text) {
  size_t digits = 0;
  size_t i = 0;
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
    } else if (value == kPad) {
      break;
    } else if (value != kSkip) {
      return std::nullopt;
    }
    ++i;
  }
  size_t pads = 0;
  for (; i < text.size(); ++i) {
    uint8_t value = classify(text[i]);
    if (value == kPad) {
      ++pads;
    } else if (value != kSkip) {
      return std::nullopt;
    }
  }
  // Padding completes the last quantum: "xx==" or "xxx=", never more.
  if (pads > 2 || (digits + pads) % 4 != 0) return std::nullopt;
  return digits / 4 * 3 + (pads == 0 ? 0 : 3 - pads);
}

bool decodeBase64(std::string_view text, std::vector<uint8_t>& out) {
  const size_t base = out.size();
  // The decoded size is at most three bytes for every four of text, plus one
  // for the spare byte of a four-byte store.
  const size_t limit = base + text.size() / 4 * 3 + 1;
  const char* const start = text.data();
  const char* const end = start + text.size();
  const char* p = start;
  size_t at = base;
  makeRoom(out, base, limit, at);
  uint32_t bits = 0;
  int count = 0;
  while (p != end) {
    // Here every quantum so far is whole. Sixteen digits go at a time, as far
    // as room allows; PEM lines of 64 stop them only at line breaks.
    size_t spare = out.size() - at;
    spare = spare == 0 ? 0 : spare - 1;
    size_t blocks = std::min(static_cast<size_t>(end - p) / 16, spare / 12);
    uint8_t* next = out.data() + at;
    for (; blocks > 0; --blocks) {
      uint32_t first = readQuantum(p);
      uint32_t second = readQuantum(p + 4);
      uint32_t third = readQuantum(p + 8);
      uint32_t fourth = readQuantum(p + 12);
      if ((first | second | third | fourth) >= kNotDigit) break;
      storeQuantum(next, first);
      storeQuantum(next + 3, second);
      storeQuantum(next + 6, third);
      storeQuantum(next + 9, fourth);
      next += 12;
      p += 16;
    }
    at = static_cast<size_t>(next - out.data());
    if (p == end) break;
    if (classify(*p) == kSkip) {
      ++p;
      continue;
    }
    uint8_t* const outEnd = out.data() + out.size();
    while (end - p >= 4 && outEnd - next >= 4) {
      uint32_t word = readQuantum(p);
      if (word >= kNotDigit) break;
      storeQuantum(next, word);
      next += 3;
      p += 4;
    }
    at = static_cast<size_t>(next - out.data());

    // Then one byte at a time, up to the end of a quantum or of a run of
    // blanks between quanta.
    while (p != end) {
      uint8_t value = classify(*p++);
      if (value < 64) {
        bits = bits << 6 | value;
        if (++count < 4) continue;
        makeRoom(out, base, limit, at);
        storeQuantum(out.data() + at, bits >> 16 | (bits & 0xff00) | (bits & 0xff) << 16);
        at += 3;
        bits = 0;
        count = 0;
        break;
      }
      if (value == kSkip) {
        if (count == 0) break;
        continue;
      }
      if (value != kPad) {
        out.resize(base);
        return false;
      }
      // Padding completes the last quantum: "xx==" or "xxx=", and only
      // blanks follow it.
      int pads = 1;
      for (; p != end; ++p) {
        value = classify(*p);
        if (value == kPad) {
          ++pads;
        } else if (value != kSkip) {
          break;
        }
      }
      if (p != end || count < 2 || count + pads != 4) {
        out.resize(base);
        return false;
      }
      makeRoom(out, base, limit, at);
      // The padding bits below the last whole byte are not looked at.
      if (count == 3) {
        out[at++] = static_cast<uint8_t>(bits >> 10);
        out[at++] = static_cast<uint8_t>(bits >> 2);
      } else {
        out[at++] = static_cast<uint8_t>(bits >> 4);
      }
      count = 0;
      break;
    }
  }
  if (count != 0) {
    out.resize(base);
    return false;
  }
  if (base != 0) std::memmove(out.data(), out.data() + base, at - base);
  out.resize(at - base);
  return true;
}
