#include "inspection/pem.h"

#include <string.h>

#include "inspection/base64.h"

namespace {

// Bodies up to this size are decoded and checked in one pass.
constexpr size_t kDecodeWithoutCheckBytes = size_t{64} << 10;

// Each prefix is found at a line start by looking for it behind a line feed.
constexpr std::string_view kBeginAfterLf = "\n-----BEGIN ";
constexpr std::string_view kEndAfterLf = "\n-----END ";
constexpr std::string_view kBegin = kBeginAfterLf.substr(1);
constexpr std::string_view kEnd = kEndAfterLf.substr(1);
constexpr std::string_view kDashes = "-----";

// One line of the data: `text` without its line feed, without a carriage
// return directly before that line feed and without trailing spaces and tabs;
// `next` is where the following line starts (data.size() after the last).
struct Line {
  std::string_view raw;
  std::string_view text;
  size_t next;
};

Line lineAt(std::string_view data, size_t start) {
  std::string_view rest = data.substr(start);
  const void* lf = memchr(rest.data(), '\n', rest.size());
  size_t length = lf == nullptr ? rest.size() : static_cast<size_t>(static_cast<const char*>(lf) - rest.data());
  std::string_view raw = rest.substr(0, length);
  std::string_view text = raw;
  if (lf != nullptr && text.ends_with('\r')) text.remove_suffix(1);
  while (text.ends_with(' ') || text.ends_with('\t')) text.remove_suffix(1);
  return {raw, text, lf == nullptr ? data.size() : start + length + 1};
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

}  // namespace

bool findFirstPemBlock(std::string_view data, std::vector<uint8_t>& der) {
  EndLineFinder endLines(data);
  // The first line after a refused BEGIN line is often the next BEGIN line:
  // it is split once, for both.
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
    while (bodyStart < data.size()) {
      Line line = lineAt(data, bodyStart);
      if (line.raw.find(':') == std::string_view::npos) {
        split = line;
        splitStart = bodyStart;
        break;
      }
      hasHeaders = true;
      bodyStart = line.next;
    }
    if (bodyStart == data.size()) return false;

    // After header lines the line that ends them belongs to the body, so the
    // end line is looked for only from the line after it.
    size_t endStart = endLines.find(hasHeaders ? split.next : bodyStart);
    // Every later candidate would look for its end line further on still.
    if (endStart == data.size()) return false;
    std::string_view body = data.substr(bodyStart, endStart - bodyStart);
    // A long body is checked before it is decoded: one refused near its end
    // then costs a scan, not megabytes of decoded output.
    if (isEndLineFor(endLines.text(), label) &&
        (body.size() <= kDecodeWithoutCheckBytes || base64DecodedSize(body)) &&
        decodeBase64(body, der)) {
      return true;
    }
    pos = bodyStart;
  }
  return false;
}
