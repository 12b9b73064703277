/*
 * Assembles DER from the inside out: each helper returns finished bytes that serve as contents for
 * the next, so a length is written only once its contents are complete. Tagged elements all go
 * through tlv(), which puts tag and length in front. Malformed text given to hex() or
 * oidContents() aborts the process, whereas tlv() takes its contents as they are.
 */
#include "inspection/testing/der_builder.h"

#include <cstdlib>

namespace dertest {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Writes seven bits per octet, highest group first, with the top bit set on all but the last: 840
// is 6 * 128 + 72 and becomes 86 48. The do loop lets zero still yield one octet.
void appendBase128(Bytes& out, uint64_t value) {
  // Ten groups of seven bits hold any 64-bit value.
  uint8_t groups[10];
  size_t count = 0;
  do {
    groups[count++] = static_cast<uint8_t>(value & 0x7f);
    value >>= 7;
  } while (value != 0);
  while (count > 1) out.push_back(static_cast<uint8_t>(groups[--count] | 0x80));
  out.push_back(groups[0]);
}

Bytes join(der::Tag tag, std::initializer_list<Bytes> elements) {
  Bytes contents;
  for (const Bytes& element : elements) contents.insert(contents.end(), element.begin(), element.end());
  return tlv(tag, contents);
}

}  // namespace

Bytes hex(std::string_view digits) {
  Bytes out;
  // The pending first digit of a pair, or -1 when none is; a space may even split a pair.
  int high = -1;
  for (char c : digits) {
    if (c == ' ' || c == '\n') continue;
    int v = hexValue(c);
    if (v < 0) std::abort();
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  // An odd number of digits leaves half an octet over.
  if (high >= 0) std::abort();
  return out;
}

Bytes text(std::string_view chars) { return Bytes(chars.begin(), chars.end()); }

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes tlv(der::Tag tag, const Bytes& contents) {
  Bytes out{tag};
  size_t size = contents.size();
  // Below 128 the length is its own single octet. From there on a first octet gives the number of
  // length octets, which follow high octet first: 300 is 0x012c and becomes 82 01 2c.
  if (size < 0x80) {
    out.push_back(static_cast<uint8_t>(size));
  } else {
    uint8_t octets[8];
    size_t count = 0;
    for (size_t rest = size; rest != 0; rest >>= 8) octets[count++] = static_cast<uint8_t>(rest & 0xff);
    out.push_back(static_cast<uint8_t>(0x80 | count));
    while (count > 0) out.push_back(octets[--count]);
  }
  out.insert(out.end(), contents.begin(), contents.end());
  return out;
}

Bytes seq(std::initializer_list<Bytes> elements) { return join(der::kSequence, elements); }
// Elements stay in the order given; nothing here sorts them.
Bytes set(std::initializer_list<Bytes> elements) { return join(der::kSet, elements); }

Bytes explicitTag(uint8_t number, std::initializer_list<Bytes> elements) {
  return join(der::contextSpecificConstructed(number), elements);
}

Bytes implicitTag(uint8_t number, const Bytes& contents) {
  return tlv(der::contextSpecificPrimitive(number), contents);
}

// DER allows only 0xff for true.
Bytes boolean(bool value) { return tlv(der::kBoolean, {static_cast<uint8_t>(value ? 0xff : 0x00)}); }

Bytes integer(int64_t value) {
  Bytes contents;
  auto bits = static_cast<uint64_t>(value);
  // Starts from all eight two's complement octets, high one first. After trimming, 128 keeps one
  // zero octet (00 80), since 80 alone would read as -128.
  for (int shift = 56; shift >= 0; shift -= 8) contents.push_back(static_cast<uint8_t>(bits >> shift));
  // Drop octets that only repeat the sign of the next one.
  size_t start = 0;
  // The bound keeps the last octet, so that 0 encodes as 00 and -1 as ff.
  while (start + 1 < contents.size() &&
         ((contents[start] == 0x00 && (contents[start + 1] & 0x80) == 0) ||
          (contents[start] == 0xff && (contents[start + 1] & 0x80) != 0))) {
    ++start;
  }
  return tlv(der::kInteger, Bytes(contents.begin() + static_cast<std::ptrdiff_t>(start), contents.end()));
}

Bytes null() { return tlv(der::kNull, {}); }

Bytes oidContents(std::string_view dotted) {
  std::vector<uint64_t> arcs;
  uint64_t arc = 0;
  // Tells an arc of 0 from an empty one, so that a leading, doubled or trailing dot aborts.
  bool digits = false;
  for (char c : dotted) {
    if (c == '.') {
      if (!digits) std::abort();
      arcs.push_back(arc);
      arc = 0;
      digits = false;
    } else if (c >= '0' && c <= '9') {
      arc = arc * 10 + static_cast<uint64_t>(c - '0');
      digits = true;
    } else {
      std::abort();
    }
  }
  if (!digits) std::abort();
  arcs.push_back(arc);
  if (arcs.size() < 2) std::abort();
  Bytes out;
  // The first two arcs share one number: 1.2 gives 42, a single octet 2a, while 2.999 gives 1079
  // and takes two, 88 37.
  appendBase128(out, arcs[0] * 40 + arcs[1]);
  for (size_t i = 2; i < arcs.size(); ++i) appendBase128(out, arcs[i]);
  return out;
}

Bytes oid(std::string_view dotted) { return tlv(der::kOid, oidContents(dotted)); }

Bytes bitString(const Bytes& bits, uint8_t unusedBits) {
  // The contents open with the count of unused low bits in the last octet.
  Bytes contents{unusedBits};
  contents.insert(contents.end(), bits.begin(), bits.end());
  return tlv(der::kBitString, contents);
}

Bytes octetString(const Bytes& contents) { return tlv(der::kOctetString, contents); }
Bytes utf8(std::string_view chars) { return tlv(der::kUtf8String, text(chars)); }
Bytes printable(std::string_view chars) { return tlv(der::kPrintableString, text(chars)); }
Bytes ia5(std::string_view chars) { return tlv(der::kIa5String, text(chars)); }

der::Input input(const Bytes& bytes) { return der::Input(std::span<const uint8_t>(bytes)); }

}  // namespace dertest
