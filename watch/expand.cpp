#include "watch/expand.h"

#include <fcntl.h>
#include <glob.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "metrics/quote.h"
#include "watch/hash.h"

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

// Compares `a` + `suffix` with `b` + `suffix` byte by byte, as glob(3) sorts
// the whole matches.
int compareWithSuffix(std::string_view a, std::string_view b, std::string_view suffix) {
  const size_t common = std::min(a.size(), b.size());
  if (const int byStart = a.substr(0, common).compare(b.substr(0, common)); byStart != 0) return byStart;
  if (a.size() == b.size()) return 0;
  // One goes on with the suffix where the other goes on with its own bytes.
  const bool aShorter = a.size() < b.size();
  const std::string_view rest = aShorter ? b.substr(common) : a.substr(common);
  int order;
  if (const size_t shared = std::min(rest.size(), suffix.size()); suffix.substr(0, shared) != rest.substr(0, shared)) {
    order = suffix.substr(0, shared).compare(rest.substr(0, shared));
  } else if (rest.size() >= suffix.size()) {
    order = -1;  // the suffix ends first
  } else {
    // Past `rest`, the longer goes on with the suffix from its start.
    const std::string_view tail = suffix.substr(rest.size());
    order = tail.compare(suffix.substr(0, tail.size()));
    if (order == 0) order = -1;
  }
  return aShorter ? order : -order;
}

// Whether `path` is absolute with no empty or "." element: normalised as it is.
bool isNormalised(std::string_view path) {
  if (!path.starts_with('/')) return false;
  if (path.size() == 1) return true;
  if (path.ends_with('/') || path.ends_with("/.")) return false;
  return path.find("//") == std::string_view::npos && path.find("/./") == std::string_view::npos;
}

// glob's matches of one pattern, each with `suffix` after it, in the order in
// which glob(3) sorts whole matches: byte order. Keyed by eight bytes past
// the prefix they all share, so that most comparisons are of two numbers.
class MatchOrder {
 public:
  MatchOrder(const glob_t& found, std::string_view suffix) : suffix_(suffix) {
    const size_t count = found.gl_pathc;
    matches_.resize(count);
    for (size_t i = 0; i < count; ++i) {
      matches_[i].text = found.gl_pathv[i];
      matches_[i].length = std::strlen(found.gl_pathv[i]);
    }
    if (count == 0) return;
    size_t prefix = matches_[0].length;
    for (const Match& match : matches_) {
      const size_t most = std::min(prefix, match.length);
      if (std::memcmp(match.text, matches_[0].text, most) == 0) {
        prefix = most;
        continue;
      }
      prefix = static_cast<size_t>(std::mismatch(match.text, match.text + most, matches_[0].text).first - match.text);
    }
    prefix_ = prefix;
    for (Match& match : matches_) {
      uint64_t key = 0;
      for (size_t i = 0; i < 8; ++i) key = key << 8 | byteAt(match, prefix + i);
      match.key = key;
    }
    std::sort(matches_.begin(), matches_.end(), [&](const Match& a, const Match& b) {
      if (a.key != b.key) return a.key < b.key;
      return compareWithSuffix({a.text + prefix_, a.length - prefix_}, {b.text + prefix_, b.length - prefix_},
                               suffix_) < 0;
    });
  }

  size_t size() const { return matches_.size(); }
  std::string_view operator[](size_t index) const { return {matches_[index].text, matches_[index].length}; }
  // The bytes of all matches with their suffixes, and `more` for each.
  size_t bytes(size_t more) const {
    size_t total = 0;
    for (const Match& match : matches_) total += match.length + suffix_.size() + more;
    return total;
  }

 private:
  struct Match {
    uint64_t key;
    const char* text;
    size_t length;
  };

  // The byte at `at` of the match with its suffix, 0 past its end.
  uint8_t byteAt(const Match& match, size_t at) const {
    if (at < match.length) return static_cast<uint8_t>(match.text[at]);
    at -= match.length;
    return at < suffix_.size() ? static_cast<uint8_t>(suffix_[at]) : 0;
  }

  std::string_view suffix_;
  size_t prefix_ = 0;
  std::vector<Match> matches_;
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
  size_t literalEnd = 0;  // the end of the elements before the first with magic
  for (size_t at = 0; at < pattern.size();) {
    const size_t slash = pattern.find('/', at);
    const size_t end = slash == std::string_view::npos ? pattern.size() : slash;
    if (hasGlobMagic(pattern.substr(at, end - at))) break;
    literalEnd = end;
    at = end + 1;
  }
  std::string directory;
  if (literalEnd != 0) {
    directory.assign(pattern.substr(0, literalEnd));
  } else {
    directory.push_back(pattern.starts_with('/') ? '/' : '.');
  }
  int fd;
  do {
    fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) {
    close(fd);
    return reason;
  }
  const int error = errno;
  std::string normalised;
  appendNormalisedPath(normalised, directory, currentDirectory);
  reason += ", and its directory ";
  appendQuotedLabelValue(reason, normalised);
  reason += " cannot be opened: ";
  reason += std::strerror(error);
  return reason;
}

Expansion expandPatterns(std::span<const WatchEntry> entries, std::string_view currentDirectory) {
  Expansion expansion;
  StringList& paths = expansion.paths;
  std::vector<Claim>& claims = expansion.claims;
  std::string path;
  std::string raw;
  for (size_t index = 0; index < entries.size(); ++index) {
    const WatchEntry& entry = entries[index];
    const auto claim = [&](std::string_view text, ClaimKind kind) {
      path.clear();
      appendNormalisedPath(path, text, currentDirectory);
      paths.push(path);
      claims.push_back({static_cast<uint32_t>(index), kind});
    };
    const size_t split = candidateSplit(entry.pattern);
    glob_t found{};
    int status;
    if (split != std::string::npos) {
      // The directories alone: whether the file is in each one, the open that
      // reads it tells, so no file's path is walked twice.
      const std::string directories = entry.pattern.substr(0, split);
      status = glob(directories.c_str(), GLOB_ONLYDIR | GLOB_NOSORT, nullptr, &found);
    } else {
      status = glob(entry.pattern.c_str(), GLOB_NOSORT, nullptr, &found);
    }
    if (status == 0) {
      const std::string_view suffix =
          split != std::string::npos ? std::string_view(entry.pattern).substr(split) : std::string_view();
      const MatchOrder matches(found, suffix);
      // Normalised, a relative match gains the current directory; the
      // pattern's own claim may follow.
      const size_t more = entry.pattern.starts_with('/') ? 0 : currentDirectory.size() + 1;
      paths.reserveMore(matches.size() + 1, matches.bytes(more) + entry.pattern.size() + more);
      for (size_t i = 0; i < matches.size(); ++i) {
        raw.assign(matches[i]);
        raw.append(suffix);
        claim(raw, split != std::string::npos ? ClaimKind::kCandidate : ClaimKind::kMatch);
      }
    }
    if (!entry.optional && (status == 0 || status == GLOB_NOMATCH)) {
      if (split != std::string::npos) {
        claim(entry.pattern, ClaimKind::kFallback);
      } else if (status == GLOB_NOMATCH) {
        claim(entry.pattern, hasGlobMagic(entry.pattern) ? ClaimKind::kUnmatched : ClaimKind::kAsWritten);
      }
    }
    globfree(&found);
    if (status != 0 && status != GLOB_NOMATCH) {
      expansion.error = "cannot expand the pattern ";
      appendQuotedLabelValue(expansion.error, entry.pattern);
      expansion.error += status == GLOB_NOSPACE ? ": out of memory" : ": a directory cannot be read";
      return expansion;
    }
  }

  // A path claimed again points to its first claim. Sorted by a hash first,
  // so that most comparisons are of two numbers, not of two long paths that
  // share their directories.
  const size_t count = paths.size();
  std::vector<std::pair<uint64_t, uint32_t>> order(count);
  for (size_t i = 0; i < count; ++i) order[i] = {hashBytes(paths[i], 0), static_cast<uint32_t>(i)};
  std::sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    const int byPath = paths[a.second].compare(paths[b.second]);
    return byPath != 0 ? byPath < 0 : a.second < b.second;
  });
  expansion.firstClaim.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const bool again = i > 0 && order[i].first == order[i - 1].first &&
                       paths[order[i].second] == paths[order[i - 1].second];
    expansion.firstClaim[order[i].second] = again ? expansion.firstClaim[order[i - 1].second] : order[i].second;
  }
  return expansion;
}
