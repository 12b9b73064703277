#include "inspection/pem.h"

#include <string.h>

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "inspection/base64.h"

namespace {

// Each prefix is found at a line start by looking for it behind a line feed.
constexpr std::string_view kBeginAfterLf = "\n-----BEGIN ";
constexpr std::string_view kEndAfterLf = "\n-----END ";
constexpr std::string_view kBegin = kBeginAfterLf.substr(1);
constexpr std::string_view kEnd = kEndAfterLf.substr(1);
constexpr std::string_view kDashes = "-----";

// One line of the data: `text` without its line feed, without a carriage
// return directly before that line feed and without trailing spaces and tabs;
// `next` is where the following line starts (data.size() after the last);
// `colon` whether the line holds a ":".
struct Line {
  std::string_view raw;
  std::string_view text;
  size_t next;
  bool colon;
};

// Lines are mostly short: the first bytes are looked at sixteen at a time for
// both a line feed and a colon in one pass, and only a longer line is left to
// memchr.
constexpr size_t kShortLineBytes = 64;

Line lineAt(std::string_view data, size_t start) {
  const char* const first = data.data() + start;
  const char* const end = data.data() + data.size();
  const char* p = first;
  const char* lf = nullptr;
  bool colon = false;
#if defined(__SSE2__)
  for (; end - p >= 16 && p - first < static_cast<std::ptrdiff_t>(kShortLineBytes); p += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const uint32_t lfs = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8('\n'))));
    const uint32_t colons = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(':'))));
    if (lfs != 0) {
      const uint32_t before = (lfs & (0u - lfs)) - 1;
      colon = colon || (colons & before) != 0;
      lf = p + std::countr_zero(lfs);
      break;
    }
    colon = colon || colons != 0;
  }
#endif
  if (lf == nullptr) {
    lf = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* lineEnd = lf == nullptr ? end : lf;
    colon = colon || memchr(p, ':', static_cast<size_t>(lineEnd - p)) != nullptr;
  }
  const size_t length = static_cast<size_t>((lf == nullptr ? end : lf) - first);
  std::string_view raw(first, length);
  std::string_view text = raw;
  if (lf != nullptr && text.ends_with('\r')) text.remove_suffix(1);
  while (text.ends_with(' ') || text.ends_with('\t')) text.remove_suffix(1);
  return {raw, text, lf == nullptr ? data.size() : start + length + 1, colon};
}

// The start of the first line at or after the line start `from` that begins
// with `afterLf` less its line feed, or data.size() when there is none.
size_t findLineStartingWith(std::string_view data, size_t from, std::string_view afterLf) {
  if (data.substr(from).starts_with(afterLf.substr(1))) return from;
  const void* hit = memmem(data.data() + from, data.size() - from, afterLf.data(), afterLf.size());
  return hit == nullptr ? data.size() : static_cast<size_t>(static_cast<const char*>(hit) - data.data()) + 1;
}

// Finds lines that start with "-----END ". Remembers its last answer so that
// candidates nested in one another share a single scan: the positions asked
// for never decrease, which keeps the whole search linear.
class EndLineFinder {
 public:
  explicit EndLineFinder(std::string_view data) : data_(data) {}

  // The start of the first line at or after the line start `from` that begins
  // with "-----END ", or data.size() when there is none.
  size_t find(size_t from) {
    if (from < searchedFrom_ || from > found_) {
      searchedFrom_ = from;
      found_ = findLineStartingWith(data_, from, kEndAfterLf);
      if (found_ < data_.size()) text_ = lineAt(data_, found_).text;
    }
    return found_;
  }

  // The text of the line that find returned, as lineAt gives it.
  std::string_view text() const { return text_; }

 private:
  std::string_view data_;
  size_t searchedFrom_ = 1;
  size_t found_ = 0;
  std::string_view text_;
};

bool isEndLineFor(std::string_view text, std::string_view label) {
  return text.size() == kEnd.size() + label.size() + kDashes.size() && text.starts_with(kEnd) &&
         text.substr(kEnd.size(), label.size()) == label && text.ends_with(kDashes);
}

// The search; `decode` turns a candidate's body, given by its start and size,
// into `block.der`, or fails when the body is no valid base64.
template <typename Decode>
bool search(std::string_view data, PemBlock& block, Decode decode) {
  EndLineFinder endLines(data);
  // The first line after a BEGIN line is often the next BEGIN line: it is
  // split once, for both.
  Line split{};
  size_t splitStart = data.size();
  size_t pos = 0;
  while ((pos = findLineStartingWith(data, pos, kBeginAfterLf)) < data.size()) {
    Line begin = pos == splitStart ? split : lineAt(data, pos);
    if (begin.text.size() < kBegin.size() + kDashes.size() || !begin.text.ends_with(kDashes)) {
      pos = begin.next;
      continue;
    }
    std::string_view label =
        begin.text.substr(kBegin.size(), begin.text.size() - kBegin.size() - kDashes.size());

    size_t bodyStart = begin.next;
    bool hasHeaders = false;
    for (;;) {
      if (bodyStart == data.size()) return false;
      split = lineAt(data, bodyStart);
      splitStart = bodyStart;
      if (!split.colon) break;
      hasHeaders = true;
      bodyStart = split.next;
    }

    // A body whose first line starts with a dash is no base64 (a BEGIN line
    // right after this one, say), unless that line is this block's end line:
    // no end line need be looked for.
    const bool dashFirst = split.raw.starts_with('-');
    if (!dashFirst || (!hasHeaders && split.raw.starts_with(kEnd))) {
      // After header lines the line that ends them belongs to the body, so the
      // end line is looked for only from the line after it.
      size_t endStart = endLines.find(hasHeaders ? split.next : bodyStart);
      // Every later candidate would look for its end line further on still.
      if (endStart == data.size()) return false;
      if (isEndLineFor(endLines.text(), label) && decode(bodyStart, endStart - bodyStart)) {
        block.label = label;
        block.beginOffset = pos;
        return true;
      }
    }
    pos = bodyStart;
  }
  return false;
}

}  // namespace

bool findFirstPemBlockInPlace(std::span<char> data, PemBlock& block) {
  return search(std::string_view(data.data(), data.size()), block, [&](size_t start, size_t size) {
    std::optional<size_t> decoded = decodeBase64InPlace(data.subspan(start, size));
    if (!decoded) return false;
    block.der = {reinterpret_cast<const uint8_t*>(data.data() + start), *decoded};
    return true;
  });
}

bool findFirstPemBlock(std::string_view data, std::vector<uint8_t>& der, PemBlock& block) {
  return search(data, block, [&](size_t start, size_t size) {
    if (!decodeBase64(data.substr(start, size), der)) return false;
    block.der = der;
    return true;
  });
}

bool findFirstPemBlock(std::string_view data, std::vector<uint8_t>& der) {
  PemBlock block;
  return findFirstPemBlock(data, der, block);
}
