#pragma once

// The DER layer (namespace der): a view of bytes, a cursor that reads DER
// elements one at a time under the strict encoding rules, and the contents of
// the universal types (der_values.h), and why an element is refused. It uses
// no other layer.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace der {

// A non-owning view of bytes. The bytes must outlive every Input over them.
class Input {
 public:
  constexpr Input() = default;
  constexpr Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  constexpr explicit Input(std::span<const uint8_t> bytes) : data_(bytes.data()), size_(bytes.size()) {}
  explicit Input(std::string_view text)
      : data_(reinterpret_cast<const uint8_t*>(text.data())), size_(text.size()) {}

  constexpr const uint8_t* data() const { return data_; }
  constexpr size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }
  constexpr const uint8_t* begin() const { return data_; }
  constexpr const uint8_t* end() const { return data_ + size_; }
  constexpr uint8_t operator[](size_t i) const { return data_[i]; }
  constexpr uint8_t front() const { return data_[0]; }
  constexpr uint8_t back() const { return data_[size_ - 1]; }

  // The bytes [offset, offset + count); the caller keeps them within size().
  constexpr Input subspan(size_t offset, size_t count) const { return Input(data_ + offset, count); }
  constexpr Input first(size_t count) const { return Input(data_, count); }
  constexpr Input skipFirst(size_t count) const { return Input(data_ + count, size_ - count); }

  std::span<const uint8_t> span() const { return {data_, size_}; }
  std::string_view text() const { return {reinterpret_cast<const char*>(data_), size_}; }

  // Most comparisons are of OIDs a few bytes long, where a call to memcmp
  // costs more than two loads from each side that overlap as they must to
  // cover the bytes.
  friend bool operator==(Input a, Input b) {
    size_t n = a.size_;
    if (n != b.size_) return false;
    const uint8_t* x = a.data_;
    const uint8_t* y = b.data_;
    if (n > 16) return std::memcmp(x, y, n) == 0;
    if (n >= 8) return sameEnds<uint64_t>(x, y, n);
    if (n >= 4) return sameEnds<uint32_t>(x, y, n);
    if (n >= 2) return sameEnds<uint16_t>(x, y, n);
    return n == 0 || x[0] == y[0];
  }

 private:
  // Whether `n` bytes, from one to two Words, agree in their first and their
  // last Word.
  template <typename Word>
  static bool sameEnds(const uint8_t* x, const uint8_t* y, size_t n) {
    size_t last = n - sizeof(Word);
    return ((load<Word>(x) ^ load<Word>(y)) | (load<Word>(x + last) ^ load<Word>(y + last))) == 0;
  }
  template <typename Word>
  static Word load(const uint8_t* at) {
    Word word;
    std::memcpy(&word, at, sizeof word);
    return word;
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// Only single-octet tags exist in this reader, so a tag is its identifier
// octet: class, constructed bit and number together.
using Tag = uint8_t;

inline constexpr Tag kBoolean = 0x01;
inline constexpr Tag kInteger = 0x02;
inline constexpr Tag kBitString = 0x03;
inline constexpr Tag kOctetString = 0x04;
inline constexpr Tag kNull = 0x05;
inline constexpr Tag kOid = 0x06;
inline constexpr Tag kUtf8String = 0x0c;
inline constexpr Tag kNumericString = 0x12;
inline constexpr Tag kPrintableString = 0x13;
inline constexpr Tag kTeletexString = 0x14;
inline constexpr Tag kIa5String = 0x16;
inline constexpr Tag kUtcTime = 0x17;
inline constexpr Tag kGeneralizedTime = 0x18;
inline constexpr Tag kVisibleString = 0x1a;
inline constexpr Tag kUniversalString = 0x1c;
inline constexpr Tag kBmpString = 0x1e;
inline constexpr Tag kSequence = 0x30;
inline constexpr Tag kSet = 0x31;

inline constexpr Tag kConstructed = 0x20;
inline constexpr Tag kContextSpecific = 0x80;

// [n] IMPLICIT over a primitive type, e.g. dNSName [2] IA5String.
constexpr Tag contextSpecificPrimitive(uint8_t number) { return static_cast<Tag>(kContextSpecific | number); }
// [n] EXPLICIT, or [n] IMPLICIT over a constructed type.
constexpr Tag contextSpecificConstructed(uint8_t number) {
  return static_cast<Tag>(kContextSpecific | kConstructed | number);
}

// Why the reader refuses the element at its cursor, where an element with
// the tag `expected` (or none at all) belongs: X(reason, sentence). In a
// sentence {found} names the tag found, {expected} the tag wanted ("an
// element" when any would do), {found-octet} shows the identifier octet,
// {found-kind} is {found} without its article, and {length} is the length
// the element's header gives.
#define DER_ELEMENT_REFUSALS(X)                                                                      \
  X(kMissing, "{expected} is missing")                                                               \
  X(kMultiOctetTag, "a tag of more than one octet ({found-octet}), which no certificate field uses") \
  X(kCutBeforeLength, "{found} is cut off before its length")                                        \
  X(kIndefiniteLength, "{found} has an indefinite length (BER, not DER)")                            \
  X(kLengthOverFourOctets, "{found} has a length of more than four octets")                          \
  X(kCutInsideLength, "{found} is cut off inside its length")                                        \
  X(kLengthLeadingZero, "{found} has a length with a leading zero octet (BER, not DER)")             \
  X(kLengthNotShortForm, "{found} has a long-form length where the short form fits (BER, not DER)")  \
  X(kRunsPastParent, "{found} of {length} bytes runs past the end of the element around it")         \
  X(kUnexpected, "an unexpected {found-kind} follows the last field")                                \
  X(kWrongTag, "found {found} where {expected} belongs")

// The reasons of the reader and of the universal types' contents, as one
// enumeration, defined with the contents' list in der_values.h.
enum class Reason : uint8_t;

// Why an element cannot be taken: the reason, where the element starts, and
// the tags and length its sentence shows.
struct Fault {
  Reason reason{};
  const uint8_t* at = nullptr;
  Tag found = 0;     // the identifier octet found, 0 when the element is missing
  Tag expected = 0;  // the tag its place wants, 0 for none or any
  size_t length = 0; // kRunsPastParent: the length its header gives
};

// A cursor over a run of DER elements, reading one element at a time. Every
// read either succeeds and advances, or fails and leaves the cursor where it
// was. Copying a Parser copies its position.
//
// Nearly every element of a certificate has a one-octet tag and a
// short-form length, and nearly every other one a length of one or two
// octets, so those cases are decided here inline; the rest goes to
// packedHeader().
class Parser {
 public:
  Parser() = default;
  explicit Parser(Input input) : input_(input) {}

  bool hasMore() const { return !input_.empty(); }
  // Where the next element starts.
  const uint8_t* position() const { return input_.data(); }
  // The elements not read yet.
  Input remaining() const { return input_; }

  // Reads the next element's tag and contents.
  [[nodiscard]] bool readTagAndValue(Tag& tag, Input& value) {
    if (isShortElement()) {
      tag = input_[0];
      takeShort(value);
      return true;
    }
    size_t header = 0;
    size_t length = 0;
    if (!(input_.size() >= 2 && isSingleOctetTag(input_[0]) && longHeader(header, length)) &&
        !slowHeader(header, length)) {
      return false;
    }
    tag = input_[0];
    take(header, length, value);
    return true;
  }
  // Reads the next element whole: identifier, length and contents.
  [[nodiscard]] bool readRawTlv(Input& tlv) {
    Input start = input_;
    Tag tag = 0;
    Input value;
    if (!readTagAndValue(tag, value)) return false;
    tlv = start.first(start.size() - input_.size());
    return true;
  }
  // The tag of the next element, which must be well formed; nothing is read.
  [[nodiscard]] bool peekTag(Tag& tag) const;

  // Reads the next element, which must carry `expectedTag`.
  [[nodiscard]] bool read(Tag expectedTag, Input& value) {
    const uint8_t* at = input_.data();
    size_t size = input_.size();
    if (size < 2 || at[0] != expectedTag || !isSingleOctetTag(expectedTag)) return false;
    size_t length = at[1];
    if (length >= 0x80) {
      size_t header = 0;
      if (!longHeader(header, length) && !slowHeader(header, length)) return false;
      take(header, length, value);
      return true;
    }
    if (length > size - 2) return false;
    value = Input(at + 2, length);
    input_ = Input(at + 2 + length, size - 2 - length);
    return true;
  }
  // Reads the next element if it carries `tag`; `present` tells whether it
  // did. Fails only when the next element is malformed.
  [[nodiscard]] bool readOptional(Tag tag, Input& value, bool& present) {
    if (input_.empty()) {
      present = false;
      return true;
    }
    if (input_[0] != tag) {
      size_t header = 0;
      size_t length = 0;
      if (!isShortElement() && !(input_.size() >= 2 && isSingleOctetTag(input_[0]) && longHeader(header, length)) &&
          !slowHeader(header, length)) {
        return false;
      }
      present = false;
      return true;
    }
    present = true;
    return read(tag, value);
  }
  // Reads a constructed element with `tag` and points `inner` at its contents.
  [[nodiscard]] bool readConstructed(Tag tag, Parser& inner) {
    Input value;
    if (!read(tag, value)) return false;
    inner = Parser(value);
    return true;
  }
  [[nodiscard]] bool readSequence(Parser& inner) { return readConstructed(kSequence, inner); }
  // Steps over the next element, which must carry `expectedTag`.
  [[nodiscard]] bool skip(Tag expectedTag) {
    Input value;
    return read(expectedTag, value);
  }
  // Steps over the next element if it carries `tag`.
  [[nodiscard]] bool skipOptional(Tag tag, bool& present) {
    Input value;
    return readOptional(tag, value, present);
  }

  // Why the next element is not one with `expected` (0: why an element
  // stands where none belongs) by the rules of the reads, or, when it reads
  // well and carries that tag, which rule of its contents it breaks: for a
  // refusal, after a read or a check of the contents failed.
  [[nodiscard, gnu::cold]] Fault fault(Tag expected) const;

 private:
  // X.690 8.1.2.4: tag numbers of 31 and above take more octets; none is used here.
  static constexpr bool isSingleOctetTag(uint8_t octet) { return (octet & 0x1f) != 0x1f; }

  // The next element has a one-octet tag and a short-form length, and its
  // contents lie within the input.
  bool isShortElement() const {
    size_t size = input_.size();
    return size >= 2 && isSingleOctetTag(input_[0]) && input_[1] < 0x80 && input_[1] <= size - 2;
  }
  void takeShort(Input& value) {
    const uint8_t* at = input_.data();
    size_t length = at[1];
    value = Input(at + 2, length);
    input_ = Input(at + 2 + length, input_.size() - 2 - length);
  }
  // For a next element of at least two octets whose tag the caller checks to
  // be one octet and whose length is the long form: the size of its header
  // and its length, when the length takes one or two octets as DER writes
  // them (X.690 10.1: no leading zero octet, no long form where the short one
  // fits) and the contents lie within the input. False for anything else,
  // which packedHeader() decides.
  bool longHeader(size_t& header, size_t& length) const {
    const uint8_t* at = input_.data();
    size_t size = input_.size();
    if (at[1] == 0x81 && size >= 3 && at[2] >= 0x80) {
      header = 3;
      length = at[2];
    } else if (at[1] == 0x82 && size >= 4 && at[2] != 0) {
      header = 4;
      length = size_t{at[2]} << 8 | at[3];
    } else {
      return false;
    }
    return length <= size - header;
  }
  void take(size_t header, size_t length, Input& value) {
    value = input_.subspan(header, length);
    input_ = input_.skipFirst(header + length);
  }
  // The header of any element, with every rule checked, for the reads
  // above when theirs do not decide it.
  [[nodiscard]] bool slowHeader(size_t& header, size_t& length) const {
    uint64_t packed = packedHeader(input_);
    header = packed & 0xff;
    length = packed >> 8;
    return packed != 0;
  }
  // The size of the header of the element that starts `in` and, shifted
  // above it, its length, or 0 when the element is refused: returned by
  // value so that what the inline reads hold stays in registers.
  static uint64_t packedHeader(Input in);

  Input input_;
};

}  // namespace der
