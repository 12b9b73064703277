#include "watch/expand.h"

#include <fcntl.h>
#include <glob.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <string>

#include "metrics/quote.h"
#include "posix/posix.h"

namespace watch {

namespace {

void appendElements(std::string& out, std::string_view path) {
  while (!path.empty()) {
    const size_t slash = path.find('/');
    const std::string_view element = path.substr(0, slash);
    path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    if (element.empty() || element == ".") continue;
    out.push_back('/');
    out.append(element);
  }
}

// Whether glob(3) expands `text` by listing a directory: an unescaped '*' or
// '?', or a '[' with a ']' after it. A backslash alone or an unclosed '['
// it reads as a literal name instead.
bool listsDirectory(std::string_view text) {
  bool bracket = false;
  for (size_t i = 0; i < text.size(); ++i) {
    switch (text[i]) {
      case '*':
      case '?':
        return true;
      case '\\':
        ++i;
        break;
      case '[':
        bracket = true;
        break;
      case ']':
        if (bracket) return true;
        break;
      default:
        break;
    }
  }
  return false;
}

// For a pattern whose last element is a literal name after directories that
// glob(3) lists (/etc/letsencrypt/live/*/cert.pem), where that last element
// starts (at its '/'); npos for any other pattern. glob(3) would lstat every
// such file by its whole path, a path walk that the open repeats.
size_t candidateSplit(std::string_view pattern) {
  const size_t slash = pattern.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return std::string_view::npos;
  const std::string_view last = pattern.substr(slash + 1);
  const std::string_view directories = pattern.substr(0, slash);
  if (last.empty() || hasGlobMagic(last) || directories.ends_with('\\') || !listsDirectory(directories)) {
    return std::string_view::npos;
  }
  return slash;
}

// Eight bytes of `text` from `at` as one number, in byte order, 0 past its end.
uint64_t keyAt(std::string_view text, size_t at) {
  uint64_t key = 0;
  if (at + 8 <= text.size()) {
    std::memcpy(&key, text.data() + at, 8);
    return __builtin_bswap64(key);
  }
  for (size_t i = 0; i < 8; ++i) key = key << 8 | (at + i < text.size() ? static_cast<uint8_t>(text[at + i]) : 0u);
  return key;
}

// A string of the list, by its index, keyed by eight of its bytes.
struct KeyedString {
  uint64_t key;
  uint32_t index;
};

// Sorts `keyed`, keyed at `at`, into the byte order of their strings in
// `list`; equal strings in the order of their indices. Strings equal in
// eight bytes that go on are sorted by the next eight, so most comparisons
// are of two numbers, not of two paths that share their directories.
void sortFrom(const StringList& list, std::span<KeyedString> keyed, size_t at) {
  std::sort(keyed.begin(), keyed.end(), [](const KeyedString& a, const KeyedString& b) {
    return a.key != b.key ? a.key < b.key : a.index < b.index;
  });
  for (size_t start = 0; start < keyed.size();) {
    size_t end = start + 1;
    while (end < keyed.size() && keyed[end].key == keyed[start].key) ++end;
    // A path holds no NUL: a last byte of 0 means every string of the run
    // ended within these eight bytes, so they are equal.
    if (end - start > 1 && (keyed[start].key & 0xff) != 0) {
      const std::span<KeyedString> run = keyed.subspan(start, end - start);
      for (KeyedString& item : run) item.key = keyAt(list[item.index], at + 8);
      sortFrom(list, run, at + 8);
    }
    start = end;
  }
}

// The strings of `list` in their byte order, by their indices.
std::vector<KeyedString> byteOrder(const StringList& list) {
  const size_t count = list.size();
  std::vector<KeyedString> keyed(count);
  if (count == 0) return keyed;
  size_t prefix = list[0].size();  // the bytes all share
  for (size_t i = 1; i < count; ++i) {
    const std::string_view text = list[i];
    const size_t most = std::min(prefix, text.size());
    prefix = static_cast<size_t>(std::mismatch(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(most),
                                               list[0].begin()).first - text.begin());
  }
  for (size_t i = 0; i < count; ++i) keyed[i] = {keyAt(list[i], prefix), static_cast<uint32_t>(i)};
  sortFrom(list, keyed, prefix);
  return keyed;
}

// Whether `rest`, a relative path, has no empty or "." element: normalised as
// it is but for the leading '/'.
bool isNormalisedRest(std::string_view rest) {
  if (rest.empty() || rest == "." || rest.starts_with('/') || rest.starts_with("./")) return false;
  if (rest.ends_with('/') || rest.ends_with("/.")) return false;
  return rest.find("//") == std::string_view::npos && rest.find("/./") == std::string_view::npos;
}

// Whether `path` is absolute with no empty or "." element: normalised as it is.
bool isNormalised(std::string_view path) {
  return path == "/" || (path.starts_with('/') && isNormalisedRest(path.substr(1)));
}

// The literal directories at the start of `pattern`, through the '/' after
// the last of them: every match starts with them as written.
std::string_view literalDirectories(std::string_view pattern) {
  size_t end = 0;
  for (size_t at = 0; at < pattern.size();) {
    const size_t slash = pattern.find('/', at);
    if (slash == std::string_view::npos || hasGlobMagic(pattern.substr(at, slash - at))) break;
    end = slash + 1;
    at = slash + 1;
  }
  return pattern.substr(0, end);
}

// One pattern's matches as glob(3) lists them, made whole and normalised,
// the literal directories they all start with kept once: so that while they
// are sorted into the run's list, the paths are held little more than once.
class Matches {
 public:
  // Takes glob's matches, each with `suffix` after it.
  void take(const glob_t& found, std::string_view suffix, std::string_view pattern, std::string_view currentDirectory) {
    const std::string_view literal = literalDirectories(pattern);
    appendNormalisedPath(directories_, literal, currentDirectory);
    if (directories_ == "/") directories_.clear();
    size_t bytes = 0;
    for (size_t i = 0; i < found.gl_pathc; ++i) {
      const std::string_view match = found.gl_pathv[i];
      if (!match.starts_with(literal)) {
        // Not as written after all: each kept whole.
        directories_.clear();
        whole_ = true;
        for (size_t k = 0; k < found.gl_pathc; ++k) pushWhole(found.gl_pathv[k], suffix, currentDirectory);
        return;
      }
      bytes += match.size() - literal.size() + suffix.size();
    }
    rests_.reserve(found.gl_pathc, bytes + found.gl_pathc);
    std::string rest;
    for (size_t i = 0; i < found.gl_pathc; ++i) {
      raw_.assign(found.gl_pathv[i] + literal.size());
      raw_.append(suffix);
      if (isNormalisedRest(raw_)) {
        rests_.push(raw_);
        continue;
      }
      // The elements after the directories, normalised, without a leading '/'.
      rest.clear();
      appendNormalisedPath(rest, raw_, "");
      rests_.push(rest == "/" ? std::string_view() : std::string_view(rest).substr(1));
    }
  }

  size_t size() const { return rests_.size(); }
  // The bytes of all paths, as appendPath makes them.
  size_t bytes() const { return rests_.bytes() + (whole_ ? 0 : (directories_.size() + 1) * size()); }
  const StringList& rests() const { return rests_; }
  void appendPath(std::string& out, size_t index) const {
    const std::string_view rest = rests_[index];
    if (whole_) {
      out.append(rest);
      return;
    }
    out.append(directories_);
    if (!rest.empty() || directories_.empty()) out.push_back('/');
    out.append(rest);
  }

 private:
  void pushWhole(std::string_view match, std::string_view suffix, std::string_view currentDirectory) {
    raw_.assign(match);
    raw_.append(suffix);
    std::string path;
    appendNormalisedPath(path, raw_, currentDirectory);
    rests_.push(path);
  }

  std::string directories_;  // normalised, "" for the root
  bool whole_ = false;
  StringList rests_;
  std::string raw_;
};

}  // namespace

void appendNormalisedPath(std::string& out, std::string_view path, std::string_view currentDirectory) {
  if (isNormalised(path)) {
    out.append(path);
    return;
  }
  const size_t start = out.size();
  if (!path.starts_with('/')) appendElements(out, currentDirectory);
  appendElements(out, path);
  if (out.size() == start) out.push_back('/');
}

bool hasGlobMagic(std::string_view pattern) { return pattern.find_first_of("*?[\\") != std::string_view::npos; }

std::string unmatchedReason(std::string_view pattern, std::string_view currentDirectory) {
  std::string reason = "no file matches the pattern";
  // The literal directories without their last '/', unless that is the root.
  std::string_view literal = literalDirectories(pattern);
  if (literal.size() > 1) literal.remove_suffix(1);
  const std::string directory(literal.empty() ? "." : literal);
  const int fd =
      posix::retryOnInterrupt([&] { return open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC); });
  if (fd >= 0) {
    close(fd);
    return reason;
  }
  const int error = errno;
  std::string normalised;
  appendNormalisedPath(normalised, directory, currentDirectory);
  reason += ", and its directory ";
  metrics::appendQuotedLabelValue(reason, normalised);
  reason += " cannot be opened: ";
  reason += std::strerror(error);
  return reason;
}

// Expands `pattern` with glob(3), its directories alone when `split` says
// where its literal last element starts, and adds its matches to the
// expansion's claims in byte order. Returns glob's status.
int addMatches(std::string_view pattern, size_t split, std::string_view currentDirectory, Expansion& expansion) {
  const bool candidates = split != std::string::npos;
  glob_t found{};
  int status;
  if (candidates) {
    // The directories alone: whether the file is in each one, the open that
    // reads it tells, so no file's path is walked twice.
    const std::string directories(pattern.substr(0, split));
    status = glob(directories.c_str(), GLOB_ONLYDIR | GLOB_NOSORT, nullptr, &found);
  } else {
    const std::string whole(pattern);
    status = glob(whole.c_str(), GLOB_NOSORT, nullptr, &found);
  }
  Matches matches;
  if (status == 0) matches.take(found, candidates ? pattern.substr(split) : std::string_view(), pattern, currentDirectory);
  globfree(&found);
  // Small blocks freed below later ones stay with the process unless
  // trimmed: glob's would else still be counted while the matches are
  // sorted into the run's list.
  malloc_trim(0);
  if (status != 0) return status;
  // The pattern's own claim may follow its matches.
  const size_t more = pattern.starts_with('/') ? 0 : currentDirectory.size() + 1;
  expansion.paths.reserveMore(matches.size() + 1, matches.bytes() + pattern.size() + more);
  std::string path;
  for (const KeyedString& match : byteOrder(matches.rests())) {
    path.clear();
    matches.appendPath(path, match.index);
    expansion.paths.push(path);
    expansion.kinds.push_back(candidates ? ClaimKind::kCandidate : ClaimKind::kMatch);
  }
  return status;
}

std::vector<uint32_t> firstOccurrences(const StringList& list, std::span<const uint32_t> runEnds) {
  // The runs merged: equal strings come one after the other, the earliest first.
  struct Cursor {
    uint32_t at;
    uint32_t end;
  };
  std::vector<Cursor> heap;
  uint32_t start = 0;
  for (uint32_t end : runEnds) {
    if (end > start) heap.push_back({start, end});
    start = end;
  }
  const auto later = [&](const Cursor& a, const Cursor& b) {
    const int order = list[a.at].compare(list[b.at]);
    return order != 0 ? order > 0 : a.at > b.at;
  };
  std::make_heap(heap.begin(), heap.end(), later);
  std::vector<uint32_t> first(list.size());
  bool any = false;
  uint32_t previous = 0;
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), later);
    Cursor& cursor = heap.back();
    const uint32_t index = cursor.at;
    first[index] = any && list[previous] == list[index] ? first[previous] : index;
    any = true;
    previous = index;
    if (++cursor.at < cursor.end) {
      std::push_heap(heap.begin(), heap.end(), later);
    } else {
      heap.pop_back();
    }
  }
  return first;
}

Expansion expandPatterns(std::span<const WatchEntry> entries, std::string_view currentDirectory) {
  Expansion expansion;
  StringList& paths = expansion.paths;
  std::string path;
  std::vector<uint32_t> runEnds;  // the claims come in runs, each in byte order
  const auto claim = [&](std::string_view text, ClaimKind kind) {
    path.clear();
    appendNormalisedPath(path, text, currentDirectory);
    paths.push(path);
    expansion.kinds.push_back(kind);
  };
  for (const WatchEntry& entry : entries) {
    const size_t split = candidateSplit(entry.pattern);
    const bool candidates = split != std::string::npos;
    const int status = addMatches(entry.pattern, split, currentDirectory, expansion);
    if (status != 0 && status != GLOB_NOMATCH) {
      expansion.error = "cannot expand the pattern ";
      metrics::appendQuotedLabelValue(expansion.error, entry.pattern);
      expansion.error += status == GLOB_NOSPACE ? ": out of memory" : ": a directory cannot be read";
      return expansion;
    }
    runEnds.push_back(static_cast<uint32_t>(paths.size()));
    if (!entry.optional) {
      if (candidates) {
        claim(entry.pattern, ClaimKind::kFallback);
      } else if (status == GLOB_NOMATCH) {
        claim(entry.pattern, hasGlobMagic(entry.pattern) ? ClaimKind::kUnmatched : ClaimKind::kAsWritten);
      }
    }
    runEnds.push_back(static_cast<uint32_t>(paths.size()));
    expansion.entryEnds.push_back(static_cast<uint32_t>(paths.size()));
  }

  // A path claimed again points to its first claim.
  expansion.firstClaim = firstOccurrences(paths, runEnds);
  return expansion;
}

}  // namespace watch
