#include "inspection/der/der.h"

namespace der {

namespace {

// Reads the identifier octet at in[pos].
bool parseTag(Input in, size_t& pos, Tag& tag) {
  if (pos >= in.size()) return false;
  uint8_t octet = in[pos];
  // X.690 8.1.2.4: tag numbers of 31 and above take more octets; none is used here.
  if ((octet & 0x1f) == 0x1f) return false;
  tag = octet;
  ++pos;
  return true;
}

// Reads the length octets at in[pos] and checks the contents fit.
bool parseLength(Input in, size_t& pos, size_t& length) {
  if (pos >= in.size()) return false;
  uint8_t first = in[pos++];
  size_t value = 0;
  if (first < 0x80) {
    value = first;
  } else {
    size_t count = first & 0x7fu;
    // X.690 10.1: DER uses the definite form only (0x80 would be indefinite).
    if (count == 0) return false;
    // Lengths beyond four octets (4 GiB) never occur in a certificate.
    if (count > 4) return false;
    if (in.size() - pos < count) return false;
    // X.690 10.1: the length takes the fewest octets, so no leading zero octet...
    if (in[pos] == 0) return false;
    for (size_t i = 0; i < count; ++i) value = (value << 8) | in[pos + i];
    pos += count;
    // ...and no long form for a length that fits the short form.
    if (value < 0x80) return false;
  }
  // The contents must lie within the input.
  if (value > in.size() - pos) return false;
  length = value;
  return true;
}

}  // namespace

bool Parser::slowRead(Tag& tag, Input& value) {
  size_t pos = 0;
  Tag gotTag = 0;
  size_t length = 0;
  if (!parseTag(input_, pos, gotTag) || !parseLength(input_, pos, length)) return false;
  tag = gotTag;
  value = input_.subspan(pos, length);
  input_ = input_.skipFirst(pos + length);
  return true;
}

bool Parser::readRawTlv(Input& tlv) {
  Input start = input_;
  Tag tag = 0;
  Input value;
  if (!readTagAndValue(tag, value)) return false;
  tlv = start.first(start.size() - input_.size());
  return true;
}

bool Parser::peekTag(Tag& tag) const {
  Parser copy = *this;
  Input value;
  return copy.readTagAndValue(tag, value);
}

}  // namespace der
