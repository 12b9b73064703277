/*
 * Picks the rule to report for contents already refused, without checking them again, and extends
 * the padding search of isValidOid beyond two words.
 */
#include "inspection/der/der_values.h"

namespace der {

Reason contentsFault(Tag tag, Input in) {
  switch (tag) {
    case kInteger: return in.empty() ? Reason::kEmptyInteger : Reason::kIntegerNotShortest;
    case kBoolean: return Reason::kBooleanValue;
    case kOid: return Reason::kMalformedOid;
    case kBitString: return Reason::kMalformedBitString;
    default: return Reason::kMalformedContents;
  }
}

namespace oid_detail {

bool anyPaddingInLong(const uint8_t* at, size_t n) {
  bool found = anyPaddingIn<uint64_t>(at, n);
  // The first and last words are done: for 24 bytes only offset 8 remains.
  for (size_t offset = 8; offset + 8 < n && !found; offset += 8) {
    found = paddedStarts(load<uint64_t>(at + offset), load<uint64_t>(at + offset - 1)) != 0;
  }
  return found;
}

}  // namespace oid_detail

}  // namespace der
