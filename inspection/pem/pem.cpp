#include "inspection/pem/pem.h"

#include <string.h>

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "inspection/pem/base64.h"

namespace pem {

namespace {

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "-----END ";
constexpr std::string_view kDashes = "-----";

// Where a line ends and whether it holds a colon. `end` is the position of
// its line feed, or data.size() for the last line without one.
struct LineScan {
  size_t end;
  bool colon;
};

// Lines are mostly short: their first bytes are looked at 32 at a time for a
// line feed and a colon in one pass, and only a longer line is left to
// memchr. A body line of 64 digits ends in the third block.
constexpr size_t kShortLineBytes = 96;

#if defined(__SSE2__)
// The bits of the bytes equal to `c` among the 32 at `p`.
[[gnu::always_inline]] inline uint32_t bytesEqual32(__m128i low, __m128i high, char c) {
  const __m128i needle = _mm_set1_epi8(c);
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, needle))) |
         static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, needle))) << 16;
}
#endif

// The search is compiled once per vector level, so that the level costs no
// test inside it.
template <VectorLevel kLevel>
[[gnu::always_inline]] inline LineScan scanLine(std::string_view data, size_t start) {
  const char* const first = data.data() + start;
  const char* const end = data.data() + data.size();
  const char* p = first;
  bool colon = false;
#if defined(__SSE2__)
  for (; kLevel != VectorLevel::kScalar && end - p >= 32 && p - first < static_cast<std::ptrdiff_t>(kShortLineBytes);
       p += 32) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const uint32_t lfs = bytesEqual32(low, high, '\n');
    const uint32_t colons = bytesEqual32(low, high, ':');
    if (lfs != 0) {
      // The colons before the first line feed.
      colon = colon || (colons & ((lfs & (0u - lfs)) - 1)) != 0;
      return {static_cast<size_t>(p - data.data()) + static_cast<size_t>(std::countr_zero(lfs)), colon};
    }
    colon = colon || colons != 0;
  }
  if (kLevel != VectorLevel::kScalar && end - p < 32) {
    // The last bytes of the data, as the END line of most files is: the 32
    // bytes that end the data, those before p left out, rather than a byte at
    // a time.
    if (p == end || data.size() < 32) {
      for (; p != end && *p != '\n'; ++p) colon = colon || *p == ':';
      return {static_cast<size_t>(p - data.data()), colon};
    }
    const char* const window = end - 32;
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + 16));
    const int before = static_cast<int>(p - window);  // 1 to 31
    const uint32_t lfs = bytesEqual32(low, high, '\n') >> before;
    const uint32_t colons = bytesEqual32(low, high, ':') >> before;
    if (lfs == 0) return {data.size(), colon || colons != 0};
    colon = colon || (colons & ((lfs & (0u - lfs)) - 1)) != 0;
    return {static_cast<size_t>(p - data.data()) + static_cast<size_t>(std::countr_zero(lfs)), colon};
  }
#endif
  const void* lf = memchr(p, '\n', static_cast<size_t>(end - p));
  const char* lineEnd = lf == nullptr ? end : static_cast<const char*>(lf);
  colon = colon || memchr(p, ':', static_cast<size_t>(lineEnd - p)) != nullptr;
  return {static_cast<size_t>(lineEnd - data.data()), colon};
}

// The start of the first line at or after the line start `from` that holds
// no colon, or data.size() when every line up to the end holds one. Runs of
// header lines are taken 32 bytes at a time: each line then costs a few bit
// operations.
template <VectorLevel kLevel>
size_t skipLinesWithColons(std::string_view data, size_t from) {
  const char* const bytes = data.data();
  const size_t size = data.size();
  size_t lineStart = from;
  bool colon = false;
  size_t i = from;
#if defined(__SSE2__)
  for (; kLevel != VectorLevel::kScalar && size - i >= 32; i += 32) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 16));
    uint32_t lfs = bytesEqual32(low, high, '\n');
    const uint32_t colons = bytesEqual32(low, high, ':');
    for (; lfs != 0; lfs &= lfs - 1) {
      const uint32_t at = static_cast<uint32_t>(std::countr_zero(lfs));
      // The line runs from lineStart, which may lie in an earlier block.
      const uint32_t startBit = lineStart > i ? static_cast<uint32_t>(lineStart - i) : 0;
      const uint32_t inLine = ((1u << at) - 1) & ~((1u << startBit) - 1);
      if (!colon && (colons & inLine) == 0) return lineStart;
      lineStart = i + at + 1;
      colon = false;
    }
    const size_t startBit = lineStart > i ? lineStart - i : 0;
    if (startBit < 32 && (colons >> startBit) != 0) colon = true;
  }
#endif
  for (; i < size; ++i) {
    if (bytes[i] == ':') {
      colon = true;
    } else if (bytes[i] == '\n') {
      if (!colon) return lineStart;
      lineStart = i + 1;
      colon = false;
    }
  }
  return lineStart < size && !colon ? lineStart : size;
}

// The line's text up to `end` as the rules compare it: without a carriage
// return directly before a line feed and without trailing spaces and tabs.
[[gnu::always_inline]] inline std::string_view lineText(std::string_view data, size_t start, size_t end) {
  const char* const bytes = data.data();
  // Most lines end in their last character, a dash on BEGIN and END lines.
  if (end > start && static_cast<unsigned char>(bytes[end - 1]) > ' ') return {bytes + start, end - start};
  if (end < data.size() && end > start && bytes[end - 1] == '\r') --end;
  while (end > start && (bytes[end - 1] == ' ' || bytes[end - 1] == '\t')) --end;
  return {bytes + start, end - start};
}

size_t nextLine(std::string_view data, size_t end) { return end == data.size() ? end : end + 1; }

size_t countLineFeeds(const char* first, const char* last, VectorLevel level) {
  size_t count = 0;
#if defined(__SSE2__)
  // Each byte lane counts up to 255 matches, then the lanes are added up.
  const __m128i lineFeed = _mm_set1_epi8('\n');
  while (level != VectorLevel::kScalar && last - first >= 16) {
    const std::ptrdiff_t blocks = (last - first) / 16 < 255 ? (last - first) / 16 : 255;
    const char* const stop = first + blocks * 16;
    __m128i lanes = _mm_setzero_si128();
    for (; first != stop; first += 16) {
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first)), lineFeed));
    }
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    // Each half's sum is at most 8 * 255, in its lowest 16 bits.
    count += static_cast<size_t>(_mm_cvtsi128_si32(sums)) + static_cast<size_t>(_mm_extract_epi16(sums, 4));
  }
#endif
  (void)level;
  for (; first != last; ++first) count += *first == '\n' ? 1 : 0;
  return count;
}

// The start of the first line after position `i` that begins with "-----",
// or data.size() when there is none. Line feeds followed by two dashes are
// looked for a block at a time, so that text without such lines passes at the
// speed of memory.
size_t findDashLineScalar(std::string_view data, size_t i) {
  const char* const bytes = data.data();
  const size_t size = data.size();
  const void* hit = memmem(bytes + i, size - i, "\n-----", 6);
  return hit == nullptr ? size : static_cast<size_t>(static_cast<const char*>(hit) - bytes) + 1;
}

#if defined(__x86_64__)
// Each block looks at the line feeds in [i, i + width) and at the fifth byte
// after each, so it reads up to i + width + 5.
__attribute__((target("avx2"))) size_t findDashLineAvx2(std::string_view data, size_t i) {
  const char* const bytes = data.data();
  const size_t size = data.size();
  for (; size - i >= 37; i += 32) {
    const __m256i lf = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i)),
                                         _mm256_set1_epi8('\n'));
    const __m256i dash = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i + 1)),
                                           _mm256_set1_epi8('-'));
    uint32_t hits = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(lf, dash)));
    for (; hits != 0; hits &= hits - 1) {
      const size_t at = i + static_cast<size_t>(std::countr_zero(hits));
      if (memcmp(bytes + at + 1, "-----", 5) == 0) return at + 1;
    }
  }
  return findDashLineScalar(data, i);
}
#endif

template <VectorLevel kLevel>
size_t findDashLineAfter(std::string_view data, size_t i) {
#if defined(__x86_64__)
  if (kLevel == VectorLevel::kAvx2) return findDashLineAvx2(data, i);
#endif
#if defined(__SSE2__)
  const char* const bytes = data.data();
  const size_t size = data.size();
  for (; kLevel != VectorLevel::kScalar && size - i >= 21; i += 16) {
    const __m128i lf =
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)), _mm_set1_epi8('\n'));
    const __m128i dash =
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 1)), _mm_set1_epi8('-'));
    uint32_t hits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_and_si128(lf, dash)));
    for (; hits != 0; hits &= hits - 1) {
      const size_t at = i + static_cast<size_t>(std::countr_zero(hits));
      if (memcmp(bytes + at + 1, "-----", 5) == 0) return at + 1;
    }
  }
#endif
  return findDashLineScalar(data, i);
}

// The first line at or after the line start `from` that begins with "-----".
template <VectorLevel kLevel>
size_t findDashLine(std::string_view data, size_t from) {
  if (data.substr(from).starts_with(kDashes)) return from;
  return findDashLineAfter<kLevel>(data, from);
}

// The first line at or after the dash line `at` that begins with `prefix`.
template <VectorLevel kLevel>
size_t findPrefixFrom(std::string_view data, size_t at, std::string_view prefix) {
  while (at < data.size() && !data.substr(at).starts_with(prefix)) at = findDashLineAfter<kLevel>(data, at);
  return at;
}

// Finds lines that start with "-----END ". Remembers its last answer so that
// candidates nested in one another share a single scan: the positions asked
// for never decrease, which keeps the whole search linear. It also remembers
// the first line starting with "-----" that the scan passed, so that the
// search for the next BEGIN line need not scan the same bytes again.
template <VectorLevel kLevel>
class EndLineFinder {
 public:
  explicit EndLineFinder(std::string_view data) : data_(data) {}

  // The start of the first line at or after the line start `from` that begins
  // with "-----END ", or data.size() when there is none.
  size_t find(size_t from) {
    if (from < searchedFrom_ || from > found_) {
      searchedFrom_ = from;
      firstDash_ = findDashLine<kLevel>(data_, from);
      found_ = findPrefixFrom<kLevel>(data_, firstDash_, kEnd);
      if (found_ < data_.size()) text_ = lineText(data_, found_, scanLine<kLevel>(data_, found_).end);
    }
    return found_;
  }

  // The text of the line that find returned, as lineText gives it.
  std::string_view text() const { return text_; }

  // The first line at or after the line start `from` that begins with "-----".
  size_t findDashLineFrom(size_t from) const {
    if (from >= searchedFrom_ && from <= firstDash_) return firstDash_;
    return findDashLine<kLevel>(data_, from);
  }

 private:
  std::string_view data_;
  size_t searchedFrom_ = 1;
  size_t found_ = 0;
  size_t firstDash_ = 0;
  std::string_view text_;
};

// Whether an END line starts at `at`, right after a line feed.
[[gnu::always_inline]] inline bool startsEndLineAfterLineFeed(std::string_view data, size_t at) {
  return at > 0 && data.size() - at >= kEnd.size() && data[at - 1] == '\n' &&
         std::memcmp(data.data() + at, kEnd.data(), kEnd.size()) == 0;
}

bool isEndLineFor(std::string_view text, std::string_view label) {
  return text.size() == kEnd.size() + label.size() + kDashes.size() && text.starts_with(kEnd) &&
         text.substr(kEnd.size(), label.size()) == label && text.ends_with(kDashes);
}

// Where the END line for `label` that starts at `at` ends, or npos when the
// line is none. Most end in a line feed right after their dashes, which needs
// no scan of the line.
template <VectorLevel kLevel>
[[gnu::always_inline]] inline size_t endLineFor(std::string_view data, size_t at, std::string_view label) {
  const char* const text = data.data() + at + kEnd.size();
  const size_t lineFeed = at + kEnd.size() + label.size() + kDashes.size();
  if (lineFeed < data.size() && data[lineFeed] == '\n' &&
      std::memcmp(text + label.size(), kDashes.data(), kDashes.size()) == 0 &&
      std::memcmp(text, label.data(), label.size()) == 0) {
    return lineFeed;
  }
  const size_t end = scanLine<kLevel>(data, at).end;
  return isEndLineFor(lineText(data, at, end), label) ? end : std::string_view::npos;
}

// The search. `decoder.scan(start, level)` reads the data from `start` as far
// as it can be a base64 body, and `decoder.take(start, prefix, level)` turns a
// valid body so read into `block.der`.
template <VectorLevel kLevel, typename Decoder>
bool search(std::string_view data, PemBlock& block, Decoder& decoder) {
  EndLineFinder<kLevel> endLines(data);
  // The first line after a BEGIN line is often the next BEGIN line: it is
  // scanned once, for both.
  LineScan split{};
  size_t splitStart = data.size();
  size_t pos = 0;
  for (;;) {
    // After a dropped candidate the next line is often a BEGIN line itself.
    if (!data.substr(pos).starts_with(kBegin)) {
      pos = findPrefixFrom<kLevel>(data, endLines.findDashLineFrom(pos), kBegin);
    }
    if (pos == data.size()) break;
    const size_t beginEnd = pos == splitStart ? split.end : scanLine<kLevel>(data, pos).end;
    // When the next line starts with a dash, holds no colon and is no END
    // line, it is the first line of this candidate's body, which it makes
    // invalid, whatever this BEGIN line holds: on to that line at once. A run
    // of BEGIN lines costs a scan of each line and no more.
    const size_t next = nextLine(data, beginEnd);
    if (next < data.size() && data[next] == '-') {
      split = scanLine<kLevel>(data, next);
      splitStart = next;
      if (!split.colon && !data.substr(next).starts_with(kEnd)) {
        pos = next;
        continue;
      }
    }
    const std::string_view begin = lineText(data, pos, beginEnd);
    if (begin.size() < kBegin.size() + kDashes.size() || !begin.ends_with(kDashes)) {
      pos = nextLine(data, beginEnd);
      continue;
    }
    std::string_view label = begin.substr(kBegin.size(), begin.size() - kBegin.size() - kDashes.size());

    size_t bodyStart = nextLine(data, beginEnd);
    if (bodyStart == data.size()) return false;
    // The body is read as base64 up to the first byte no body may hold. When
    // that byte starts the first END line, the body ends there and is read
    // once; any other byte lies in the body of whatever END line follows,
    // which makes it invalid.
    Base64Prefix prefix;
    size_t searchFrom = bodyStart;
    bool read = false;
    if (bodyStart != splitStart) {
      // Most bodies are read so up to their END line. One read past a line
      // feed shows that its first line holds no colon and starts with no
      // dash: no header lines, and that line needs no scan.
      prefix = decoder.scan(bodyStart, kLevel);
      read = true;
      if (prefix.length == 0 || !startsEndLineAfterLineFeed(data, bodyStart + prefix.length)) {
        split = scanLine<kLevel>(data, bodyStart);
        splitStart = bodyStart;
      }
    }
    if (splitStart == bodyStart) {
      const bool hasHeaders = split.colon;
      if (hasHeaders) {
        bodyStart = skipLinesWithColons<kLevel>(data, nextLine(data, split.end));
        if (bodyStart == data.size()) return false;
        split = scanLine<kLevel>(data, bodyStart);
        splitStart = bodyStart;
        read = false;
      }
      // A body whose first line starts with a dash is no base64 (a BEGIN line
      // right after this one, say), unless that line is this block's end line.
      const std::string_view first = data.substr(bodyStart, split.end - bodyStart);
      if (first.starts_with('-') && (hasHeaders || !first.starts_with(kEnd))) {
        pos = bodyStart;
        continue;
      }
      // After header lines the line that ends them belongs to the body, so the
      // end line is looked for only from the line after it.
      searchFrom = hasHeaders ? nextLine(data, split.end) : bodyStart;
      if (!read) prefix = decoder.scan(bodyStart, kLevel);
    }
    const size_t stop = bodyStart + prefix.length;
    if (stop >= searchFrom && startsEndLineAfterLineFeed(data, stop)) {
      const size_t endLineEnd = endLineFor<kLevel>(data, stop, label);
      if (endLineEnd != std::string_view::npos && prefix.decodedSize && decoder.take(bodyStart, prefix, kLevel)) {
        block.label = label;
        block.beginOffset = pos;
        block.endOffset = endLineEnd;
        return true;
      }
    } else if (endLines.find(searchFrom) == data.size()) {
      // Every later candidate would look for its end line further on still.
      return false;
    }
    pos = bodyStart;
  }
  return false;
}

template <typename Decoder>
bool searchAt(std::string_view data, PemBlock& block, Decoder& decoder, VectorLevel level) {
  switch (level) {
    case VectorLevel::kAvx2:
      return search<VectorLevel::kAvx2>(data, block, decoder);
    case VectorLevel::kSsse3:
      return search<VectorLevel::kSsse3>(data, block, decoder);
    case VectorLevel::kScalar:
      break;
  }
  return search<VectorLevel::kScalar>(data, block, decoder);
}

}  // namespace

bool findFirstPemBlockInPlace(std::span<char> data, std::span<uint8_t> room, PemBlock& block, VectorLevel level) {
  // A body that fits the room, all of them when the rest of the data does,
  // is checked and decoded there in one pass. Otherwise it is checked first
  // and decoded over its own text only when valid, since a body refused half
  // way would leave the data changed for the candidates after it.
  struct {
    std::span<char> data;
    std::span<uint8_t> room;
    PemBlock& block;
    bool inRoom = false;

    Base64Prefix scan(size_t start, VectorLevel level) {
      const std::string_view rest(data.data() + start, data.size() - start);
      // The decode stops at the first byte that is no base64, at the latest
      // at the dash that starts an END line: a body is no longer than the
      // text up to it, however much data follows, as in a bundle. Looked for
      // only as far as a body the room could take reaches, and taken only
      // when it starts an END line, so that candidates that run into no END
      // line are checked alone, as before.
      // The rest of a file of one certificate fits, and needs no search.
      size_t most = rest.size();
      if (most / 4 * 3 + kBase64OutputSlack > room.size()) {
        const size_t reach = room.size() < kBase64OutputSlack ? 0 : (room.size() - kBase64OutputSlack) / 3 * 4 + 4;
        const void* dash = std::memchr(rest.data(), '-', std::min(rest.size(), reach));
        if (dash != nullptr) {
          const size_t at = static_cast<size_t>(static_cast<const char*>(dash) - rest.data());
          if (rest.substr(at).starts_with(kEnd)) most = at;
        }
      }
      inRoom = most / 4 * 3 + kBase64OutputSlack <= room.size();
      return inRoom ? decodeBase64PrefixTo(rest, room.data(), level) : checkBase64Prefix(rest, level);
    }
    bool take(size_t start, const Base64Prefix& prefix, VectorLevel level) {
      if (inRoom) {
        block.der = room.first(*prefix.decodedSize);
        return true;
      }
      char* text = data.data() + start;
      block.overwrittenLineFeeds = countLineFeeds(text, text + prefix.length, level);
      decodeCheckedBase64({text, prefix.length}, prefix, reinterpret_cast<uint8_t*>(text), level);
      block.der = {reinterpret_cast<const uint8_t*>(text), *prefix.decodedSize};
      return true;
    }
  } decoder{data, room, block};
  return searchAt(std::string_view(data.data(), data.size()), block, decoder, level);
}

namespace {

// The certificate blocks that PemBlocks would find in `data`, counted up to
// `limit`. Unless the data is `whole`, a block whose END line runs to the end
// of the data ends the count, since that line may go on after it. The others
// are blocks of any longer data with this start: the search drops or takes a
// candidate on the lines up to its END line, and where the end of the data
// decides instead (a line cut short, a body or header lines that reach it, no
// END line after), it finds no block there, or one whose END line runs to it.
CertificateBlockCount countBlocks(std::string_view data, size_t limit, bool whole, VectorLevel level) {
  // The search of PemBlocks, with bodies checked and never decoded: the same
  // blocks are found, and the data stays as it is.
  struct {
    std::string_view data;
    Base64Prefix scan(size_t start, VectorLevel level) const { return checkBase64Prefix(data.substr(start), level); }
    bool take(size_t, const Base64Prefix&, VectorLevel) const { return true; }
  } checker{};
  CertificateBlockCount counted;
  PemBlock block;
  while (counted.certificates < limit && counted.end < data.size()) {
    checker.data = data.substr(counted.end);
    if (!searchAt(checker.data, block, checker, level)) break;
    const bool lineFeed = block.endOffset < checker.data.size();
    if (!lineFeed && !whole) break;
    if (isCertificateLabel(block.label)) ++counted.certificates;
    counted.end += block.endOffset + (lineFeed ? 1 : 0);
  }
  return counted;
}

}  // namespace

size_t countCertificateBlocks(std::string_view data, size_t limit, VectorLevel level) {
  return countBlocks(data, limit, true, level).certificates;
}

CertificateBlockCount countCompleteCertificateBlocks(std::string_view data, size_t limit, VectorLevel level) {
  return countBlocks(data, limit, false, level);
}

namespace {

// The room a label is looked for in after BEGIN or END: the longest
// certificate label and its dashes are well within it.
constexpr size_t kLabelRoom = 32;
// What a dash is judged by: a BEGIN line's text and its label's room.
constexpr size_t kBeginLineLookahead = kBegin.size() + kLabelRoom;

// Where the dashes after a certificate's label end, when the text at `at`
// is one and they follow it; 0 otherwise. No certificate's label holds a
// dash: it is the text up to the first.
size_t certificateLabelEnd(std::string_view data, size_t at) {
  const std::string_view room = data.substr(at, kLabelRoom);
  const void* dash = std::memchr(room.data(), '-', room.size());
  if (dash == nullptr) return 0;
  const size_t length = static_cast<size_t>(static_cast<const char*>(dash) - room.data());
  if (!isCertificateLabel(room.substr(0, length)) || !data.substr(at + length).starts_with(kDashes)) return 0;
  return at + length + kDashes.size();
}

// The BEGIN lines with a certificate's label, counted up to `limit`. Unless
// the data is `whole`, the count ends at the first dash whose verdict needs
// bytes past the end of the data (the rest of a label, or of a run of
// dashes), and `end` is that dash: the count carried on from there is the
// whole data's.
CertificateBlockCount countBeginLines(std::string_view data, size_t limit, bool whole) {
  // Base64 holds no dash: the search stops only at the runs of dashes that
  // BEGIN and END lines start and end with, few to a block. A line that a
  // certificate's label and its dashes end holds no line start before them,
  // so that the search goes on after them.
  CertificateBlockCount counted;
  size_t at = 0;
  while (counted.certificates < limit && at < data.size()) {
    const void* found = std::memchr(data.data() + at, '-', data.size() - at);
    if (found == nullptr) {
      at = data.size();
      break;
    }
    at = static_cast<size_t>(static_cast<const char*>(found) - data.data());
    if (!whole && data.size() - at < kBeginLineLookahead) break;
    const std::string_view rest = data.substr(at);
    if (rest.starts_with(kBegin)) {
      at += kBegin.size();
      if (const size_t end = certificateLabelEnd(data, at); end != 0) {
        ++counted.certificates;
        at = end;
      }
      continue;
    }
    if (rest.starts_with(kEnd)) {
      if (const size_t end = certificateLabelEnd(data, at + kEnd.size()); end != 0) {
        at = end;
        continue;
      }
    }
    size_t run = at;
    while (run < data.size() && data[run] == '-') ++run;
    if (!whole && run == data.size()) break;
    at = run;
  }
  counted.end = at;
  return counted;
}

}  // namespace

size_t countCertificateBeginLines(std::string_view data, size_t limit) {
  return countBeginLines(data, limit, true).certificates;
}

CertificateBlockCount countArrivedCertificateBeginLines(std::string_view data, size_t limit) {
  return countBeginLines(data, limit, false);
}

bool findFirstPemBlockInPlace(std::span<char> data, PemBlock& block, VectorLevel level) {
  return findFirstPemBlockInPlace(data, {}, block, level);
}

bool findFirstPemBlock(std::string_view data, std::vector<uint8_t>& der, PemBlock& block, VectorLevel level) {
  struct {
    std::string_view data;
    std::vector<uint8_t>& der;
    PemBlock& block;

    Base64Prefix scan(size_t start, VectorLevel level) { return checkBase64Prefix(data.substr(start), level); }
    bool take(size_t start, const Base64Prefix& prefix, VectorLevel level) {
      der.resize(*prefix.decodedSize + kBase64OutputSlack);
      decodeCheckedBase64(data.substr(start, prefix.length), prefix, der.data(), level);
      der.resize(*prefix.decodedSize);
      block.der = der;
      return true;
    }
  } decoder{data, der, block};
  return searchAt(data, block, decoder, level);
}

bool findFirstPemBlock(std::string_view data, std::vector<uint8_t>& der, VectorLevel level) {
  PemBlock block;
  return findFirstPemBlock(data, der, block, level);
}

PemBlocks::PemBlocks(std::span<char> data, std::span<uint8_t> room, const PemBlock& first, VectorLevel level)
    : data_(data), room_(room), level_(level) {
  size_t line = 0;
  passOver(first, line);
}

bool PemBlocks::next(PemBlock& block, size_t& line) {
  PemBlock found;
  if (from_ >= data_.size() || !findFirstPemBlockInPlace(data_.subspan(from_), room_, found, level_)) {
    from_ = data_.size();
    return false;
  }
  found.beginOffset += from_;
  found.endOffset += from_;
  passOver(found, line);
  block = found;
  return true;
}

void PemBlocks::passOver(const PemBlock& block, size_t& line) {
  const char* const bytes = data_.data();
  line = line_ + countLineFeeds(bytes + from_, bytes + block.beginOffset, level_);
  // The line feeds up to the END line's: the BEGIN line and any header lines
  // are as they were, and so is a body decoded into the room; one decoded
  // over its text left the count.
  const auto der = reinterpret_cast<uintptr_t>(block.der.data());
  const bool inPlace = der >= reinterpret_cast<uintptr_t>(bytes + block.beginOffset) &&
                       der < reinterpret_cast<uintptr_t>(bytes + block.endOffset);
  const size_t lineFeeds =
      inPlace ? countLineFeeds(bytes + block.beginOffset, reinterpret_cast<const char*>(der), level_) +
                    block.overwrittenLineFeeds
              : countLineFeeds(bytes + block.beginOffset, bytes + block.endOffset, level_);
  const size_t endLineFeed = block.endOffset < data_.size() ? 1 : 0;
  line_ = line + lineFeeds + endLineFeed;
  from_ = block.endOffset + endLineFeed;
}

}  // namespace pem
