#pragma once

// The BER layer (namespace ber): a cursor over BER elements, for containers
// that producers write with indefinite lengths and constructed strings, as
// Java and Windows write PKCS#12 files. It takes the DER layer's view of
// bytes and tags; what it reads inside (a certificate, say) is still judged
// by the strict DER readers. It uses der.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "inspection/der/der.h"

namespace ber {

using der::Input;
using der::Tag;

// How deep elements may nest, counting every constructed element a read
// enters and every open indefinite length inside one: a hostile file nests a
// thousand deep in a few kilobytes, and no container written by a tool comes
// near this.
inline constexpr size_t kMaxDepth = 32;

// Why a read failed, each a phrase that follows "the keystore ..." or names
// the element. X(reason, phrase).
#define BER_PROBLEMS(X)                                                                  \
  X(kNone, "")                                                                           \
  X(kMissing, "ends where an element belongs")                                           \
  X(kTruncated, "ends inside an element (its length runs past the end)")                 \
  X(kMultiOctetTag, "has an element with a tag of more than one octet")                  \
  X(kLengthTooLong, "has an element whose length takes more than four octets")           \
  X(kPrimitiveIndefinite, "has a primitive element with an indefinite length")           \
  X(kNoEndOfContents, "ends before the end-of-contents of an indefinite length")         \
  X(kStrayEndOfContents, "has an end-of-contents where no indefinite length is open")    \
  X(kTooDeep, "nests elements more than 32 deep")                                        \
  X(kWrongTag, "has an element of another type where a known one belongs")              \
  X(kBadSegment, "has a constructed string with a segment that is not a string")

enum class Problem : uint8_t {
#define BER_PROBLEM(name, phrase) name,
  BER_PROBLEMS(BER_PROBLEM)
#undef BER_PROBLEM
};

// The phrase of `problem`, e.g. "ends inside an element (...)".
const char* phrase(Problem problem);

// One element: its identifier octet and its contents, without the
// end-of-contents octets of an indefinite length.
struct Element {
  Tag tag = 0;
  Input contents;
  bool indefinite = false;
  bool constructed() const { return (tag & der::kConstructed) != 0; }
};

// A cursor over a run of BER elements at some depth. A read either succeeds
// and advances or fails, leaving the cursor where it was and telling why in
// problem(). An indefinite length's end is found by walking its contents
// without recursion, counting the lengths still open against kMaxDepth.
class Parser {
 public:
  Parser() = default;
  explicit Parser(Input input, size_t depth = 0) : input_(input), depth_(depth) {}

  bool hasMore() const { return !input_.empty(); }
  // The elements not read yet.
  Input remaining() const { return input_; }
  Problem problem() const { return problem_; }
  size_t depth() const { return depth_; }

  // The next element, whatever it is.
  [[nodiscard]] bool read(Element& element);
  // The next element, which must carry `tag`.
  [[nodiscard]] bool read(Tag tag, Element& element);
  // The next element if it carries `tag`; `present` tells whether it did.
  [[nodiscard]] bool readOptional(Tag tag, Element& element, bool& present);
  // A constructed element with `tag`, and a cursor one level deeper over
  // its contents.
  [[nodiscard]] bool enter(Tag tag, Parser& inner);
  // A cursor one level deeper over an element already read.
  [[nodiscard]] bool enter(const Element& element, Parser& inner);

 private:
  [[nodiscard]] bool fail(Problem problem) {
    problem_ = problem;
    return false;
  }

  Input input_;
  size_t depth_ = 0;
  Problem problem_ = Problem::kNone;
};

// A string element (an OCTET STRING, or one under an IMPLICIT tag) read
// at `depth`: a primitive one's value is its contents; a constructed one's
// is its segments joined, each an OCTET STRING, primitive or constructed in
// turn. stringLength tells the value's length without copying, so that the
// caller can refuse before it allocates; stringValue gives a primitive
// one's value in place, or joins a constructed one's into `joined`, sized
// once, so that `value` stays valid while `joined` is not changed.
[[nodiscard]] Problem stringLength(const Element& element, size_t depth, size_t& length);
[[nodiscard]] Problem stringValue(const Element& element, size_t depth, std::vector<uint8_t>& joined,
                                  Input& value);

}  // namespace ber
