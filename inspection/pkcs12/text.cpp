/*
 * Converts passphrases to the UTF-16BE bytes that the legacy key derivation hashes, and BMPString
 * names, object identifiers and numbers to readable text. The two directions of Unicode conversion
 * share no code: nextCodePoint decodes UTF-8 strictly for bmpPassword, and appendUtf8 encodes it
 * for utf8FromBmp. The functions keep no state between calls, and malformed input leads to a
 * fallback or a replacement, not to an error.
 */
#include "inspection/pkcs12/text.h"

#include <vector>

#include "inspection/der/der_values.h"

namespace pkcs12 {

namespace {

// The next code point of UTF-8 `bytes` at `at`, advancing `at`; false when
// the bytes there are not the shortest form of a scalar value.
bool nextCodePoint(std::span<const uint8_t> bytes, size_t& at, uint32_t& codePoint) {
  // The caller must ensure at < bytes.size(). On failure at is left where it was.
  const uint8_t lead = bytes[at];
  size_t count = 0;
  uint32_t value = 0;
  uint32_t minimum = 0;
  if (lead < 0x80) {
    codePoint = lead;
    ++at;
    return true;
  } else if ((lead & 0xe0) == 0xc0) {
    count = 1, value = lead & 0x1fu, minimum = 0x80;
  } else if ((lead & 0xf0) == 0xe0) {
    count = 2, value = lead & 0x0fu, minimum = 0x800;
  } else if ((lead & 0xf8) == 0xf0) {
    count = 3, value = lead & 0x07u, minimum = 0x10000;
  } else {
    return false;
  }
  // A character cut off by the end of the input fails here, before its missing bytes are read.
  if (bytes.size() - at - 1 < count) return false;
  for (size_t i = 1; i <= count; ++i) {
    const uint8_t next = bytes[at + i];
    if ((next & 0xc0) != 0x80) return false;
    value = (value << 6) | (next & 0x3fu);
  }
  // The minimum rejects overlong forms: c0 80 decodes to 0, below 0x80. Surrogates and values past
  // U+10FFFF are no scalar values either.
  if (value < minimum || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return false;
  codePoint = value;
  at += count + 1;
  return true;
}

// Expects a scalar value and does not check for one. U+20AC takes the three-byte branch and gives
// e2 82 ac.
void appendUtf8(std::string& out, uint32_t codePoint) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xc0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3f));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xe0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (codePoint & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (codePoint & 0x3f));
  }
}

}  // namespace

SecretBytes bmpPassword(std::span<const uint8_t> passphrase) {
  // First the number of UTF-16 units, so that the buffer is made once and
  // no copy of the passphrase is left behind by a reallocation.
  bool utf8 = true;
  size_t units = 0;
  for (size_t at = 0; at < passphrase.size();) {
    uint32_t codePoint = 0;
    if (!nextCodePoint(passphrase, at, codePoint)) {
      utf8 = false;
      break;
    }
    units += codePoint >= 0x10000 ? 2 : 1;
  }
  // One bad sequence makes the whole passphrase fall back to a unit per byte, dropping the count
  // so far: 61 e9 gives 2 units and a 6-byte buffer.
  if (!utf8) units = passphrase.size();
  // The 2 extra bytes are the terminator. put never writes them, so they depend on the buffer
  // starting out zeroed.
  SecretBytes password(2 * units + 2);
  uint8_t* out = password.data();
  auto put = [&out](uint32_t unit) {
    *out++ = static_cast<uint8_t>(unit >> 8);
    *out++ = static_cast<uint8_t>(unit);
  };
  if (!utf8) {
    for (uint8_t byte : passphrase) put(byte);
  } else {
    for (size_t at = 0; at < passphrase.size();) {
      uint32_t codePoint = 0;
      if (!nextCodePoint(passphrase, at, codePoint)) break;
      if (codePoint >= 0x10000) {
        // U+1F600 leaves 0xf600, whose upper ten bits give d83d and lower ten de00.
        codePoint -= 0x10000;
        put(0xd800 | (codePoint >> 10));
        put(0xdc00 | (codePoint & 0x3ff));
      } else {
        put(codePoint);
      }
    }
  }
  return password;
}

std::string utf8FromBmp(der::Input bmp) {
  std::string out;
  constexpr uint32_t kReplacement = 0xfffd;
  const size_t units = bmp.size() / 2;
  for (size_t i = 0; i < units; ++i) {
    const uint32_t unit = static_cast<uint32_t>(bmp[2 * i]) << 8 | bmp[2 * i + 1];
    // A high surrogate needs a low one right after it. If there is none, only this unit is
    // replaced and the next is read on its own turn.
    if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < units) {
      const uint32_t low = static_cast<uint32_t>(bmp[2 * i + 2]) << 8 | bmp[2 * i + 3];
      if (low >= 0xdc00 && low <= 0xdfff) {
        appendUtf8(out, 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00));
        ++i;
        continue;
      }
    }
    appendUtf8(out, unit >= 0xd800 && unit <= 0xdfff ? kReplacement : unit);
  }
  if (bmp.size() % 2 != 0) appendUtf8(out, kReplacement);
  return out;
}

std::string dottedOid(der::Input contents) {
  // Contents over 64 bytes get the same phrase even when valid, which keeps the refusal short.
  if (!der::isValidOid(contents) || contents.size() > 64) return "a malformed object identifier";
  std::string out;
  uint64_t value = 0;
  bool first = true;
  for (uint8_t octet : contents) {
    value = (value << 7) | (octet & 0x7fu);
    if ((octet & 0x80) != 0) continue;
    if (first) {
      // The first encoded number packs two arcs as 40 * first + second: 0x2a is 42, giving 1.2.
      // The first arc is at most 2, so values from 80 up all belong to it.
      const uint64_t arc = value < 40 ? 0 : value < 80 ? 1 : 2;
      out.append(std::to_string(arc));
      out.push_back('.');
      out.append(std::to_string(value - 40 * arc));
      first = false;
    } else {
      out.push_back('.');
      out.append(std::to_string(value));
    }
    value = 0;
  }
  return out;
}

std::string groupedNumber(uint64_t value) {
  std::string digits = std::to_string(value);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where a multiple of three digits remains: 10000000 has 8 digits, so before
    // indexes 2 and 5.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace pkcs12
