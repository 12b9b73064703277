#include "inspection/der/der_values.h"

namespace der {

bool parseBoolean(Input in, bool& value) {
  if (in.size() != 1) return false;
  // X.690 11.1: TRUE is encoded as all bits set.
  if (in[0] != 0x00 && in[0] != 0xff) return false;
  value = in[0] == 0xff;
  return true;
}

bool isValidInteger(Input in, bool& negative) {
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

bool parseInt64(Input in, int64_t& value) {
  bool negative = false;
  if (!isValidInteger(in, negative) || in.size() > 8) return false;
  uint64_t bits = negative ? ~uint64_t{0} : 0;
  for (uint8_t octet : in) bits = (bits << 8) | octet;
  value = static_cast<int64_t>(bits);
  return true;
}

bool parseBitString(Input in, BitString& value) {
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

Reason contentsFault(Tag tag, Input in) {
  switch (tag) {
    case kInteger: return in.empty() ? Reason::kEmptyInteger : Reason::kIntegerNotShortest;
    case kBoolean: return Reason::kBooleanValue;
    case kOid: return Reason::kMalformedOid;
    case kBitString: return Reason::kMalformedBitString;
    default: return Reason::kMalformedContents;
  }
}

}  // namespace der
