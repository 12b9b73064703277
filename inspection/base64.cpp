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

}  // namespace

std::optional<size_t> base64DecodedSize(std::string_view text) {
  size_t digits = 0;
  size_t i = 0;
  for (; i < text.size(); ++i) {
    uint8_t value = classify(text[i]);
    if (value < 64) {
      ++digits;
    } else if (value == kPad) {
      break;
    } else if (value != kSkip) {
      return std::nullopt;
    }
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
  for (char c : text) {
    uint8_t value = classify(c);
    if (value >= 64) continue;
    bits = bits << 6 | value;
    if (++count == 4) {
      *next++ = static_cast<uint8_t>(bits >> 16);
      *next++ = static_cast<uint8_t>(bits >> 8);
      *next++ = static_cast<uint8_t>(bits);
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
