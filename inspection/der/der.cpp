#include "inspection/der/der.h"

#include "inspection/der/der_values.h"

namespace der {

namespace {

// Reads the identifier and length octets of the element that starts `in`:
// its tag, the size of its header and the length of its contents, which must
// lie within `in`. `length` is written once the length octets are read, so
// that kRunsPastParent can tell it.
Reason readHeader(Input in, Tag& tag, size_t& header, size_t& length) {
  if (in.empty()) return Reason::kMissing;
  tag = in[0];
  // X.690 8.1.2.4: tag numbers of 31 and above take more octets; none is used here.
  if ((tag & 0x1f) == 0x1f) return Reason::kMultiOctetTag;
  if (in.size() < 2) return Reason::kCutBeforeLength;
  uint8_t first = in[1];
  size_t value = first;
  size_t pos = 2;
  if (first >= 0x80) {
    size_t count = first & 0x7fu;
    // X.690 10.1: DER uses the definite form only (0x80 would be indefinite).
    if (count == 0) return Reason::kIndefiniteLength;
    // Lengths beyond four octets (4 GiB) never occur in a certificate.
    if (count > 4) return Reason::kLengthOverFourOctets;
    if (in.size() - pos < count) return Reason::kCutInsideLength;
    // X.690 10.1: the length takes the fewest octets, so no leading zero octet...
    if (in[pos] == 0) return Reason::kLengthLeadingZero;
    value = 0;
    for (size_t i = 0; i < count; ++i) value = (value << 8) | in[pos + i];
    pos += count;
    // ...and no long form for a length that fits the short form.
    if (value < 0x80) return Reason::kLengthNotShortForm;
  }
  length = value;
  // The contents must lie within the input.
  if (value > in.size() - pos) return Reason::kRunsPastParent;
  header = pos;
  return Reason::kNone;
}

}  // namespace

uint64_t Parser::packedHeader(Input in) {
  Tag tag = 0;
  size_t header = 0;
  size_t length = 0;
  // Lengths of at most four octets keep the length below 2^32.
  if (readHeader(in, tag, header, length) != Reason::kNone) return 0;
  return uint64_t{length} << 8 | header;
}

bool Parser::peekTag(Tag& tag) const {
  Parser copy = *this;
  Input value;
  return copy.readTagAndValue(tag, value);
}

Fault Parser::fault(Tag expected) const {
  Fault fault;
  fault.at = input_.data();
  fault.expected = expected;
  Tag tag = 0;
  size_t header = 0;
  size_t length = 0;
  fault.reason = readHeader(input_, tag, header, length);
  fault.found = tag;
  if (fault.reason == Reason::kRunsPastParent) fault.length = length;
  if (fault.reason != Reason::kNone) return fault;
  if (expected == 0) {
    fault.reason = Reason::kUnexpected;
  } else if (tag != expected) {
    fault.reason = Reason::kWrongTag;
  } else {
    fault.reason = contentsFault(tag, input_.subspan(header, length));
  }
  return fault;
}

}  // namespace der
