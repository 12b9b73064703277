#include "watch/expand.h"

#include <fcntl.h>
#include <glob.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

// Why a pattern matched nothing: its literal leading directory, when that
// cannot be opened, tells more than the pattern alone.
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

Expansion expandPatterns(std::span<const WatchEntry> entries, std::string_view currentDirectory) {
  Expansion expansion;
  StringList matches;
  std::vector<uint32_t> unread;
  std::vector<EntryKind> kinds;
  std::string path;
  for (const WatchEntry& entry : entries) {
    glob_t found{};
    const int status = glob(entry.pattern.c_str(), 0, nullptr, &found);
    if (status == 0) {
      for (size_t i = 0; i < found.gl_pathc; ++i) {
        path.clear();
        appendNormalisedPath(path, found.gl_pathv[i], currentDirectory);
        matches.push(path);
        unread.push_back(0);
        kinds.push_back(entry.kind);
      }
    }
    globfree(&found);
    if (status == GLOB_NOMATCH) {
      if (entry.optional) continue;
      path.clear();
      appendNormalisedPath(path, entry.pattern, currentDirectory);
      matches.push(path);
      kinds.push_back(entry.kind);
      if (hasGlobMagic(entry.pattern)) {
        expansion.files.reasons.push_back(unmatchedReason(entry.pattern, currentDirectory));
        unread.push_back(static_cast<uint32_t>(expansion.files.reasons.size()));
      } else {
        unread.push_back(0);
      }
    } else if (status != 0) {
      expansion.error = "cannot expand the pattern ";
      appendQuotedLabelValue(expansion.error, entry.pattern);
      expansion.error += status == GLOB_NOSPACE ? ": out of memory" : ": a directory cannot be read";
      return expansion;
    }
  }

  // A file matched again keeps its first place. Sorted by a hash first, so
  // that most comparisons are of two numbers, not of two long paths that
  // share their directories.
  const size_t count = matches.size();
  std::vector<std::pair<uint64_t, size_t>> order(count);
  for (size_t i = 0; i < count; ++i) order[i] = {hashPath(matches[i]), i};
  std::sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    const int byPath = matches[a.second].compare(matches[b.second]);
    return byPath != 0 ? byPath < 0 : a.second < b.second;
  });
  std::vector<bool> repeated(count, false);
  for (size_t i = 1; i < count; ++i) {
    repeated[order[i].second] = order[i].first == order[i - 1].first &&
                                matches[order[i].second] == matches[order[i - 1].second];
  }

  WatchedFiles& files = expansion.files;
  size_t bytes = 0;
  for (size_t i = 0; i < count; ++i) bytes += matches[i].size() + 1;
  files.paths.reserve(count, bytes);
  files.unread.reserve(count);
  files.kinds.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    if (repeated[i]) continue;
    files.paths.push(matches[i]);
    files.unread.push_back(unread[i]);
    files.kinds.push_back(kinds[i]);
  }
  return expansion;
}
