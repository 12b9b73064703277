#include "inspection/pem/plain_pem.h"

#include <optional>
#include <utility>

namespace pem {

namespace {

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "-----END ";
constexpr std::string_view kDashes = "-----";
constexpr std::string_view kBase64Digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A line of the data and its text as the rules compare it: without its line
// feed, a carriage return just before that, and trailing spaces and tabs.
struct Line {
  size_t start = 0;
  size_t end = 0;   // its line feed, or the end of the data
  size_t next = 0;  // the start of the line after it, or the end of the data
  size_t number = 0;
  std::string_view text;
};

Line lineAt(std::string_view data, size_t start, size_t number) {
  const size_t lf = data.find('\n', start);
  const size_t end = lf == std::string_view::npos ? data.size() : lf;
  std::string_view text = data.substr(start, end - start);
  if (end < data.size() && text.ends_with('\r')) text.remove_suffix(1);
  while (text.ends_with(' ') || text.ends_with('\t')) text.remove_suffix(1);
  return {start, end, end < data.size() ? end + 1 : end, number, text};
}

Line following(std::string_view data, const Line& line) { return lineAt(data, line.next, line.number + 1); }

bool isLine(std::string_view data, const Line& line) { return line.start < data.size(); }

// The first line at or after a given one that starts with "-----END ". The
// candidates ask from ever later lines, so one walk serves them all and the
// reading stays linear however many BEGIN lines share an END line.
class EndLines {
 public:
  explicit EndLines(std::string_view data) : data_(data) {}

  Line find(const Line& from) {
    if (!searched_ || from.start < searchedFrom_.start || from.start > found_.start) {
      searched_ = true;
      searchedFrom_ = from;
      // Line by line, but only the line found is taken apart.
      size_t at = from.start;
      size_t number = from.number;
      while (at < data_.size() && !data_.substr(at).starts_with(kEnd)) {
        const size_t lf = data_.find('\n', at);
        at = lf == std::string_view::npos ? data_.size() : lf + 1;
        ++number;
      }
      found_ = lineAt(data_, at, number);
    }
    return found_;
  }

 private:
  std::string_view data_;
  bool searched_ = false;
  Line searchedFrom_;
  Line found_;
};

// A base64 body a byte at a time, the first on line `line`: spaces, tabs,
// carriage returns and line feeds anywhere; then digits, and "=" padding
// only to end a last quartet of two or three digits. The bytes go to `bytes`
// when it is given: a body is checked before it is decoded, so that one
// refused near its end costs no memory.
bool readBody(std::string_view body, size_t line, std::vector<uint8_t>* bytes, NoBlock& why) {
  size_t digits = 0;
  size_t padding = 0;
  uint32_t quantum = 0;
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '\n') ++line;
    if (c == '\n' || c == ' ' || c == '\t' || c == '\r') continue;
    if (c == '=') {
      ++padding;
      if (padding > 2 || digits % 4 < 2 || (padding == 2 && digits % 4 != 2)) {
        why = {NoBlockReason::kMisplacedPadding, line, 0, {}, {}};
        return false;
      }
      continue;
    }
    const size_t value = kBase64Digits.find(c);
    if (value == std::string_view::npos) {
      why = padding > 0 ? NoBlock{NoBlockReason::kTextAfterPadding, line, 0, {}, {}}
                        : NoBlock{NoBlockReason::kNotBase64, line, 0, body.substr(i, 1), {}};
      return false;
    }
    if (padding > 0) {
      why = {NoBlockReason::kDigitsAfterPadding, line, 0, {}, {}};
      return false;
    }
    quantum = quantum << 6 | static_cast<uint32_t>(value);
    if (++digits % 4 == 0) {
      if (bytes != nullptr) {
        bytes->push_back(static_cast<uint8_t>(quantum >> 16));
        bytes->push_back(static_cast<uint8_t>(quantum >> 8));
        bytes->push_back(static_cast<uint8_t>(quantum));
      }
      quantum = 0;
    }
  }
  if ((digits + padding) % 4 != 0) {
    why = {NoBlockReason::kMissingPadding, 0, 0, {}, {}};
    return false;
  }
  // The last quartet's digits, whose bits past the last whole byte are dropped.
  if (bytes != nullptr && digits % 4 == 2) bytes->push_back(static_cast<uint8_t>(quantum >> 4));
  if (bytes != nullptr && digits % 4 == 3) {
    bytes->push_back(static_cast<uint8_t>(quantum >> 10));
    bytes->push_back(static_cast<uint8_t>(quantum >> 2));
  }
  return true;
}

bool looksLikeDer(std::string_view data) {
  return data.size() >= 4 && static_cast<unsigned char>(data[0]) == 0x30 &&
         (static_cast<unsigned char>(data[1]) & 0xf0) == 0x80;
}

// Why data in which no line starts with "-----BEGIN " holds no block.
NoBlock withoutBeginLine(std::string_view data) {
  if (data.empty()) return {NoBlockReason::kEmpty, 0, 0, {}, {}};
  const size_t anywhere = data.find(kBegin);
  if (anywhere != std::string_view::npos) {
    size_t line = 1;
    for (size_t i = 0; i < anywhere; ++i) line += data[i] == '\n' ? 1u : 0u;
    return {NoBlockReason::kBeginNotAtLineStart, line, 0, {}, {}};
  }
  if (looksLikeDer(data)) return {NoBlockReason::kBinaryDer, 0, 0, {}, {}};
  return {NoBlockReason::kNoBeginLine, 0, 0, {}, {}};
}

// The first line at or after `line` that starts with "-----BEGIN ", or the
// end of the data.
Line findBeginLine(std::string_view data, Line line) {
  while (isLine(data, line) && !data.substr(line.start).starts_with(kBegin)) line = following(data, line);
  return line;
}

// The candidate whose BEGIN line is `begin`: true and its block, with its
// bytes in `der` when that is given (otherwise only checked); or false, why
// it starts no block, and the line where the search for the next candidate
// goes on, which may lie in this one's body (the end of the data when no
// later candidate can end).
bool readCandidate(std::string_view data, const Line& begin, EndLines& endLines, std::vector<uint8_t>* der,
                   PemBlock& block, NoBlock& why, Line& resume) {
  if (begin.text.size() < kBegin.size() + kDashes.size() || !begin.text.ends_with(kDashes)) {
    why = {NoBlockReason::kBeginLineOpen, 0, begin.number, {}, {}};
    resume = following(data, begin);
    return false;
  }
  const std::string_view label = begin.text.substr(kBegin.size(), begin.text.size() - kBegin.size() - kDashes.size());

  // Header lines hold a colon; the body starts at the first line without.
  Line body = following(data, begin);
  bool hasHeaders = false;
  for (; isLine(data, body) && body.text.find(':') != std::string_view::npos; body = following(data, body)) {
    hasHeaders = true;
  }
  resume = body;
  if (!isLine(data, body)) {
    why = {hasHeaders ? NoBlockReason::kEndsInHeaders : NoBlockReason::kEndsAfterBegin, 0, begin.number, {}, {}};
    return false;
  }

  // The first line that starts with "-----END " ends the candidate; after
  // header lines the line that ends them belongs to the body.
  const Line end = endLines.find(hasHeaders ? following(data, body) : body);
  if (!isLine(data, end)) {
    why = {NoBlockReason::kNoEndLine, 0, begin.number, {}, {}};
    return false;
  }
  if (end.text.size() < kEnd.size() + kDashes.size() || !end.text.ends_with(kDashes)) {
    why = {NoBlockReason::kEndLineOpen, end.number, begin.number, {}, {}};
    return false;
  }
  const std::string_view endLabel = end.text.substr(kEnd.size(), end.text.size() - kEnd.size() - kDashes.size());
  if (endLabel != label) {
    why = {NoBlockReason::kEndLabelDiffers, end.number, begin.number, endLabel, label};
    return false;
  }
  const std::string_view text = data.substr(body.start, end.start - body.start);
  std::vector<uint8_t> bytes;
  if (!readBody(text, body.number, nullptr, why) || (der != nullptr && !readBody(text, body.number, &bytes, why))) {
    why.beginLine = begin.number;
    return false;
  }
  if (der != nullptr) {
    *der = std::move(bytes);
    block.der = *der;
  }
  block.label = label;
  block.beginOffset = begin.start;
  block.endOffset = end.end;
  return true;
}

}  // namespace

std::string_view noBlockWords(NoBlockReason reason) {
  switch (reason) {
#define PEM_NO_BLOCK_REASON_WORDS(name, words) \
  case NoBlockReason::name:                    \
    return words;
    PEM_NO_BLOCK_REASONS(PEM_NO_BLOCK_REASON_WORDS)
#undef PEM_NO_BLOCK_REASON_WORDS
  }
  return {};
}

bool readFirstPemBlock(std::string_view data, std::vector<uint8_t>& der, PemBlock& block, NoBlock& why) {
  EndLines endLines(data);
  std::optional<NoBlock> first;
  for (Line begin = findBeginLine(data, lineAt(data, 0, 1)); isLine(data, begin);) {
    NoBlock refused;
    Line resume;
    if (readCandidate(data, begin, endLines, &der, block, refused, resume)) return true;
    if (!first) first = refused;
    begin = findBeginLine(data, resume);
  }
  why = first ? *first : withoutBeginLine(data);
  return false;
}

bool whyFirstBeginLineStartsNoBlock(std::string_view data, NoBlock& why) {
  const Line begin = findBeginLine(data, lineAt(data, 0, 1));
  if (!isLine(data, begin)) {
    why = withoutBeginLine(data);
    return true;
  }
  EndLines endLines(data);
  PemBlock block;
  Line resume;
  return !readCandidate(data, begin, endLines, nullptr, block, why, resume);
}

}  // namespace pem
