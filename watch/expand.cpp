#include "watch/expand.h"

#include <fcntl.h>
#include <glob.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "metrics/quote.h"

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

// FNV-1a.
uint64_t hashPath(std::string_view path) {
  uint64_t hash = 0xcbf29ce484222325u;
  for (char c : path) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
  return hash;
}

}  // namespace

void appendNormalisedPath(std::string& out, std::string_view path, std::string_view currentDirectory) {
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
  std::vector<const char*> matches;
  for (size_t index = 0; index < entries.size(); ++index) {
    const WatchEntry& entry = entries[index];
    const auto claim = [&](std::string_view raw, ClaimKind kind) {
      path.clear();
      appendNormalisedPath(path, raw, currentDirectory);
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
      const std::string_view suffix = std::string_view(entry.pattern).substr(split);
      status = glob(directories.c_str(), GLOB_ONLYDIR | GLOB_NOSORT, nullptr, &found);
      if (status == 0) {
        matches.assign(found.gl_pathv, found.gl_pathv + found.gl_pathc);
        std::sort(matches.begin(), matches.end(),
                  [&](const char* a, const char* b) { return compareWithSuffix(a, b, suffix) < 0; });
        std::string raw;
        for (const char* match : matches) {
          raw.assign(match);
          raw.append(suffix);
          claim(raw, ClaimKind::kCandidate);
        }
      }
      if (!entry.optional && (status == 0 || status == GLOB_NOMATCH)) claim(entry.pattern, ClaimKind::kFallback);
    } else {
      status = glob(entry.pattern.c_str(), 0, nullptr, &found);
      if (status == 0) {
        for (size_t i = 0; i < found.gl_pathc; ++i) claim(found.gl_pathv[i], ClaimKind::kMatch);
      } else if (status == GLOB_NOMATCH && !entry.optional) {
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
  for (size_t i = 0; i < count; ++i) order[i] = {hashPath(paths[i]), static_cast<uint32_t>(i)};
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
