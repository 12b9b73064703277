#include "inspection/ber/ber.h"

#include <array>

namespace ber {

namespace {

constexpr const char* kPhrases[] = {
#define BER_PHRASE(name, phrase) phrase,
    BER_PROBLEMS(BER_PHRASE)
#undef BER_PHRASE
};

// The identifier and length octets of the element that starts `in`.
// `indefinite` is set for the 0x80 length form; otherwise the contents of
// `length` bytes lie within `in`.
Problem readHeader(Input in, Tag& tag, size_t& header, size_t& length, bool& indefinite) {
  if (in.empty()) return Problem::kMissing;
  tag = in[0];
  // X.690 8.1.2.4: tag numbers of 31 and above take more octets; no
  // container field uses one.
  if ((tag & 0x1f) == 0x1f) return Problem::kMultiOctetTag;
  if (in.size() < 2) return Problem::kTruncated;
  const uint8_t first = in[1];
  size_t pos = 2;
  size_t value = first;
  indefinite = false;
  if (first == 0x80) {
    // X.690 8.1.3.6.1: only a constructed element has an indefinite length.
    if ((tag & der::kConstructed) == 0) return Problem::kPrimitiveIndefinite;
    indefinite = true;
    header = pos;
    length = 0;
    return Problem::kNone;
  }
  if (first > 0x80) {
    const size_t count = first & 0x7fu;
    // BER allows leading zero octets and the long form for short lengths;
    // the cap keeps the value within 4 GiB, beyond any input.
    if (count > 4) return Problem::kLengthTooLong;
    if (in.size() - pos < count) return Problem::kTruncated;
    value = 0;
    for (size_t i = 0; i < count; ++i) value = (value << 8) | in[pos + i];
    pos += count;
  }
  if (value > in.size() - pos) return Problem::kTruncated;
  header = pos;
  length = value;
  return Problem::kNone;
}

bool isEndOfContents(Input in) { return in.size() >= 2 && in[0] == 0 && in[1] == 0; }

}  // namespace

const char* phrase(Problem problem) { return kPhrases[static_cast<size_t>(problem)]; }

bool Parser::read(Element& element) {
  if (isEndOfContents(input_)) return fail(Problem::kStrayEndOfContents);
  Tag tag = 0;
  size_t header = 0;
  size_t length = 0;
  bool indefinite = false;
  if (Problem problem = readHeader(input_, tag, header, length, indefinite); problem != Problem::kNone) {
    return fail(problem);
  }
  if (!indefinite) {
    element = Element{tag, input_.subspan(header, length), false};
    input_ = input_.skipFirst(header + length);
    return true;
  }
  // Walk the contents to the end-of-contents that closes this element,
  // stepping over definite elements whole and counting the indefinite ones
  // opened inside it.
  if (depth_ + 1 > kMaxDepth) return fail(Problem::kTooDeep);
  size_t open = 1;
  size_t pos = header;
  while (open > 0) {
    const Input rest = input_.skipFirst(pos);
    if (rest.empty()) return fail(Problem::kNoEndOfContents);
    if (isEndOfContents(rest)) {
      --open;
      pos += 2;
      continue;
    }
    Tag innerTag = 0;
    size_t innerHeader = 0;
    size_t innerLength = 0;
    bool innerIndefinite = false;
    if (Problem problem = readHeader(rest, innerTag, innerHeader, innerLength, innerIndefinite);
        problem != Problem::kNone) {
      return fail(problem == Problem::kMissing ? Problem::kNoEndOfContents : problem);
    }
    if (innerIndefinite) {
      ++open;
      if (depth_ + open > kMaxDepth) return fail(Problem::kTooDeep);
    }
    pos += innerHeader + innerLength;
  }
  element = Element{tag, input_.subspan(header, pos - 2 - header), true};
  input_ = input_.skipFirst(pos);
  return true;
}

bool Parser::read(Tag tag, Element& element) {
  Parser copy = *this;
  Element got;
  if (!copy.read(got)) return fail(copy.problem_);
  if (got.tag != tag) return fail(Problem::kWrongTag);
  *this = copy;
  element = got;
  return true;
}

bool Parser::readOptional(Tag tag, Element& element, bool& present) {
  if (input_.empty() || input_[0] != tag) {
    present = false;
    return true;
  }
  present = true;
  return read(tag, element);
}

bool Parser::enter(const Element& element, Parser& inner) {
  if (!element.constructed()) return fail(Problem::kWrongTag);
  if (depth_ + 1 > kMaxDepth) return fail(Problem::kTooDeep);
  inner = Parser(element.contents, depth_ + 1);
  return true;
}

bool Parser::enter(Tag tag, Parser& inner) {
  Parser copy = *this;
  Element element;
  if (!copy.read(tag, element) || !copy.enter(element, inner)) return fail(copy.problem_);
  *this = copy;
  return true;
}

namespace {

// Visits the primitive segments of a string element in order, with an
// explicit stack of the constructed segments open, as deep as kMaxDepth.
template <typename Visit>
Problem forEachSegment(const Element& element, size_t depth, Visit visit) {
  if (!element.constructed()) {
    visit(element.contents);
    return Problem::kNone;
  }
  std::array<Parser, kMaxDepth> open;
  size_t count = 0;
  {
    Parser outer(Input(), depth);
    if (!outer.enter(element, open[0])) return outer.problem();
    count = 1;
  }
  while (count > 0) {
    Parser& top = open[count - 1];
    if (!top.hasMore()) {
      --count;
      continue;
    }
    Element segment;
    if (!top.read(segment)) return top.problem();
    // X.690 8.7.3.2: each segment is an OCTET STRING, whatever the tag of
    // the string around them.
    if (segment.tag == der::kOctetString) {
      visit(segment.contents);
      continue;
    }
    if (segment.tag != (der::kOctetString | der::kConstructed)) return Problem::kBadSegment;
    if (count == open.size()) return Problem::kTooDeep;
    Parser inner;
    if (!top.enter(segment, inner)) return top.problem();
    open[count++] = inner;
  }
  return Problem::kNone;
}

}  // namespace

Problem stringLength(const Element& element, size_t depth, size_t& length) {
  size_t total = 0;
  Problem problem = forEachSegment(element, depth, [&](Input segment) { total += segment.size(); });
  if (problem == Problem::kNone) length = total;
  return problem;
}

Problem stringValue(const Element& element, size_t depth, std::vector<uint8_t>& joined, Input& value) {
  if (!element.constructed()) {
    value = element.contents;
    return Problem::kNone;
  }
  size_t length = 0;
  if (Problem problem = stringLength(element, depth, length); problem != Problem::kNone) return problem;
  joined.clear();
  joined.reserve(length);
  Problem problem = forEachSegment(element, depth, [&](Input segment) {
    joined.insert(joined.end(), segment.begin(), segment.end());
  });
  if (problem != Problem::kNone) return problem;
  value = Input(joined.data(), joined.size());
  return Problem::kNone;
}

}  // namespace ber
