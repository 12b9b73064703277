/*
 * Builds keystore bytes by hand, wrapping bodies from the inside out with tlv, or opening
 * indefinite lengths and closing them with zero bytes at the end.
 */
#include "tests/hostile_keystores.h"

#include <cstdint>

namespace {

const std::string kData("\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x07\x01", 11);  // id-data

// A tag, a four-byte long-form length and `body`.
std::string tlv(uint8_t tag, const std::string& body) {
  std::string out(1, static_cast<char>(tag));
  out += '\x84';
  // Highest byte first: a body of 19 bytes gets the length 00 00 00 13. Four bytes limit a body to
  // less than 4 GiB.
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((body.size() >> shift) & 0xff);
  return out + body;
}

}  // namespace

std::string manyBagsPfx(size_t bags) {
  // SafeBag { keyBag, [0] { SEQUENCE {} } }
  const std::string keyBag("\x30\x11\x06\x0b\x2a\x86\x48\x86\xf7\x0d\x01\x0c\x0a\x01\x01\xa0\x02\x30\x00", 19);
  std::string contents;
  contents.reserve(bags * keyBag.size());
  for (size_t i = 0; i < bags; ++i) contents += keyBag;
  const std::string safe = tlv(0x30, kData + tlv(0xa0, tlv(0x04, tlv(0x30, contents))));
  return tlv(0x30, std::string("\x02\x01\x03", 3) + tlv(0x30, kData + tlv(0xa0, tlv(0x04, tlv(0x30, safe)))));
}

std::string nestedIndefiniteBer(size_t depth) {
  std::string out;
  out.reserve(depth * 4);
  for (size_t i = 0; i < depth; ++i) out.append("\x30\x80", 2);
  // Two zero bytes close each level, so a depth of 3 gives 12 bytes in all.
  out.append(depth * 2, '\0');
  return out;
}

std::string chunkedAuthSafePfx(size_t bytes) {
  constexpr size_t kChunk = 60000;
  std::string out("\x30\x80\x02\x01\x03\x30\x80", 7);
  out += kData;
  out.append("\xa0\x80\x24\x80", 4);
  for (size_t left = bytes; left > 0;) {
    // The last chunk takes what is left: 130000 bytes become 60000, 60000 and 10000.
    const size_t chunk = left < kChunk ? left : kChunk;
    out += tlv(0x04, std::string(chunk, '\x30'));
    left -= chunk;
  }
  out.append(8, '\0');  // the string, [0], the ContentInfo and the PFX end
  return out;
}
