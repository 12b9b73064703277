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

}  // namespace der
