#include "inspection/base64.h"

#include <array>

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

// The 24 bits of the four bytes at `p`, when all four are digits.
bool readQuantum(const char* p, uint32_t& bits) {
  uint32_t a = kTable[static_cast<uint8_t>(p[0])];
  uint32_t b = kTable[static_cast<uint8_t>(p[1])];
  uint32_t c = kTable[static_cast<uint8_t>(p[2])];
  uint32_t d = kTable[static_cast<uint8_t>(p[3])];
  if ((a | b | c | d) >= 64) return false;
  bits = a << 18 | b << 12 | c << 6 | d;
  return true;
}

uint8_t* writeThree(uint8_t* next, uint32_t bits) {
  next[0] = static_cast<uint8_t>(bits >> 16);
  next[1] = static_cast<uint8_t>(bits >> 8);
  next[2] = static_cast<uint8_t>(bits);
  return next + 3;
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
  std::optional<size_t> size = base64DecodedSize(text);
  if (!size) return false;
  out.resize(*size);
  uint8_t* next = out.data();
  uint32_t bits = 0;
  int count = 0;
  size_t i = 0;
  while (i < text.size()) {
    // Whole quanta between line breaks go four bytes at a time.
    uint32_t quantum;
    if (count == 0 && text.size() - i >= 4 && readQuantum(text.data() + i, quantum)) {
      next = writeThree(next, quantum);
      i += 4;
      continue;
    }
    uint8_t value = classify(text[i++]);
    if (value >= 64) continue;
    bits = bits << 6 | value;
    if (++count == 4) {
      next = writeThree(next, bits);
      bits = 0;
      count = 0;
    }
  }
  // The padding bits below the last whole byte are not looked at.
  if (count == 3) {
    *next++ = static_cast<uint8_t>(bits >> 10);
    *next++ = static_cast<uint8_t>(bits >> 2);
  } else if (count == 2) {
    *next++ = static_cast<uint8_t>(bits >> 4);
  }
  return true;
}
