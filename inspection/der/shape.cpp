/*
 * Turns tags and refusals into English. describeFault takes the sentence for a reason and fills
 * its braces through describeTag, tagKind and hexOctet, while describeTag puts an article before
 * what tagKind gives. isOneSequence stands apart and asks a Parser about the outer element.
 */
#include "inspection/der/shape.h"

#include <string_view>

#include "inspection/der/der_values.h"

namespace der {

bool isOneSequence(Input bytes) {
  Parser parser(bytes);
  Input contents;
  // The read has to come first: hasMore then tells of bytes after the element.
  return parser.read(kSequence, contents) && !parser.hasMore();
}

namespace {

std::string_view universalName(Tag tag) {
  switch (tag) {
    case kBoolean: return "BOOLEAN";
    case kInteger: return "INTEGER";
    case kBitString: return "BIT STRING";
    case kOctetString: return "OCTET STRING";
    case kNull: return "NULL";
    case kOid: return "OBJECT IDENTIFIER";
    case kUtf8String: return "UTF8String";
    case kPrintableString: return "PrintableString";
    case kIa5String: return "IA5String";
    case kUtcTime: return "UTCTime";
    case kGeneralizedTime: return "GeneralizedTime";
    case kBmpString: return "BMPString";
    case kSequence: return "SEQUENCE";
    case kSet: return "SET";
    default: return {};
  }
}

std::string hexOctet(uint8_t octet) {
  constexpr char kDigits[] = "0123456789abcdef";
  const char text[] = {'0', 'x', kDigits[octet >> 4], kDigits[octet & 15]};
  // The array has no terminating zero, so the length is passed.
  return std::string(text, sizeof text);
}

std::string tagKind(Tag tag) {
  std::string kind;
  // The top two bits give the class and the low five the number: 0xa1 becomes "[1] element".
  if ((tag & 0xc0) == kContextSpecific) {
    kind.append("[").append(std::to_string(tag & 0x1f)).append("] element");
    return kind;
  }
  std::string_view name = universalName(tag);
  if (!name.empty()) return kind.append(name);
  return kind.append("element with tag ").append(hexOctet(tag));
}

}  // namespace

std::string describeTag(Tag tag) {
  std::string kind = tagKind(tag);
  const bool vowel = kind[0] == 'A' || kind[0] == 'E' || kind[0] == 'I' || kind[0] == 'O' || kind[0] == 'U' ||
                     kind[0] == 'e';
  std::string described(vowel ? "an " : "a ");
  return described.append(kind);
}

std::string describeFault(const Fault& fault) {
  std::string_view text = sentence(fault.reason);
  std::string out;
  // What is left in text is the part not yet copied, so words filled in are not searched for
  // braces.
  for (size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{')) {
    // Each { in a sentence needs its }, because the loop moves on from there.
    size_t close = text.find('}', open);
    std::string_view brace = text.substr(open + 1, close - open - 1);
    out.append(text.substr(0, open));
    // A name without a branch here adds nothing to the sentence.
    if (brace == "found") {
      out += describeTag(fault.found);
    } else if (brace == "found-kind") {
      out += tagKind(fault.found);
    } else if (brace == "found-octet") {
      out += hexOctet(fault.found);
    } else if (brace == "expected") {
      // An expected tag of 0 means no particular tag.
      out += fault.expected == 0 ? std::string("an element") : describeTag(fault.expected);
    } else if (brace == "length") {
      out += std::to_string(fault.length);
    }
    text.remove_prefix(close + 1);
  }
  return out.append(text);
}

}  // namespace der
