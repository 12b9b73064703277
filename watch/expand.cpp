#include "watch/expand.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <numeric>
#include <span>
#include <string>
#include <utility>

#include "metrics/quote.h"
#include "posix/posix.h"
#include "watch/name_match.h"
#include "watch/radix_sort.h"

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
// eight bytes that go on are sorted by the next eight, so that the work is
// a radix sort of numbers, linear whatever the names, not comparisons of
// paths that share their directories. True when two strings are equal.
bool sortFrom(const StringList& list, std::span<KeyedString> keyed, size_t at, std::vector<KeyedString>& scratch) {
  // Stable, and the items come in the order of their indices.
  sortByKey(keyed, scratch);
  bool repeats = false;
  for (size_t start = 0; start < keyed.size();) {
    size_t end = start + 1;
    while (end < keyed.size() && keyed[end].key == keyed[start].key) ++end;
    if (end - start > 1) {
      // A path holds no NUL: a last byte of 0 means every string of the run
      // ended within these eight bytes, so they are equal.
      if ((keyed[start].key & 0xff) == 0) {
        repeats = true;
      } else {
        const std::span<KeyedString> run = keyed.subspan(start, end - start);
        for (KeyedString& item : run) item.key = keyAt(list[item.index], at + 8);
        repeats = sortFrom(list, run, at + 8, scratch) || repeats;
      }
    }
    start = end;
  }
  return repeats;
}

// The strings of `list` in their byte order, by their indices; `repeats`
// true when two of them are equal.
std::vector<KeyedString> byteOrder(const StringList& list, bool& repeats) {
  const size_t count = list.size();
  std::vector<KeyedString> keyed(count);
  repeats = false;
  if (count == 0) return keyed;
  size_t prefix = list[0].size();  // the bytes all share
  for (size_t i = 1; i < count; ++i) {
    const std::string_view text = list[i];
    const size_t most = std::min(prefix, text.size());
    prefix = static_cast<size_t>(std::mismatch(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(most),
                                               list[0].begin()).first - text.begin());
  }
  for (size_t i = 0; i < count; ++i) keyed[i] = {keyAt(list[i], prefix), static_cast<uint32_t>(i)};
  std::vector<KeyedString> scratch;
  repeats = sortFrom(list, keyed, prefix, scratch);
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

// Reads the directory open at `fd` once, through one buffer, and calls
// `take(name, type)` for each of its entries.
template <typename Take>
void listDirectory(int fd, std::vector<char>& buffer, Take&& take) {
  for (;;) {
    const ssize_t got = posix::retryOnInterrupt([&] { return getdents64(fd, buffer.data(), buffer.size()); });
    if (got <= 0) return;  // its end, or a folder that cannot be read, as glob(3) passes it over
    for (size_t at = 0; at < static_cast<size_t>(got);) {
      unsigned short length;
      unsigned char type;
      std::memcpy(&length, buffer.data() + at + offsetof(dirent64, d_reclen), sizeof length);
      std::memcpy(&type, buffer.data() + at + offsetof(dirent64, d_type), sizeof type);
      take(std::string_view(buffer.data() + at + offsetof(dirent64, d_name)), type);
      at += length;
    }
  }
}

void appendJoined(std::string& out, std::string_view folder, std::string_view name) {
  out.assign(folder);
  if (!folder.empty()) out.push_back('/');
  out.append(name);
}

std::string boundReason(std::string_view what) {
  std::string reason(what);
  reason += ", so the pattern is not expanded";
  return reason;
}

std::string budgetReason() {
  return boundReason("the run's patterns match more than " + std::to_string(kMaxWatchedPaths) + " paths or " +
                     std::to_string(kMaxWatchedPathBytes >> 20) + " MiB of them");
}

// The run's room for watched paths, spent pattern by pattern.
struct Budget {
  size_t paths = kMaxWatchedPaths;
  size_t bytes = kMaxWatchedPathBytes;
};

// One pattern's walk: the folder of its literal first elements opened once,
// then level by level each folder of the level read once through a
// descriptor relative to it, its names matched by the level's element. No
// recursion: each level is one list of folders, relative to the first.
class PatternWalk {
 public:
  PatternWalk(std::string_view currentDirectory, std::vector<char>& buffer)
      : currentDirectory_(currentDirectory), buffer_(buffer) {}

  // Expands `pattern`; false with the reason when it is refused by a bound.
  [[nodiscard]] bool expand(std::string_view pattern, Budget& budget, std::string& reason);

  ClaimKind kind() const { return kind_; }
  // Its matches relative to folder(), unsorted; empty for none.
  const StringList& rests() const { return rests_; }
  // The folder they are relative to, normalised, "" for the root; and held
  // open. For a pattern that lists no folder, its one match is whole.
  const std::string& directory() const { return directory_; }
  Descriptor& folder() { return folder_; }

 private:
  bool walk(std::span<const std::string_view> levels, bool directoriesOnly, Budget& budget, std::string& reason);

  std::string_view currentDirectory_;
  std::vector<char>& buffer_;
  ClaimKind kind_ = ClaimKind::kMatch;
  StringList rests_;
  std::string directory_;
  Descriptor folder_;
  std::string scratch_;
  std::string joined_;
};

bool PatternWalk::expand(std::string_view pattern, Budget& budget, std::string& reason) {
  if (pattern.size() > kMaxPatternBytes) {
    reason = boundReason("the pattern is longer than " + std::to_string(kMaxPatternBytes) + " bytes");
    return false;
  }
  std::vector<std::string_view> elements;
  size_t first = std::string_view::npos;  // the first element that lists its folder
  size_t levels = 0;
  for (std::string_view rest = pattern; !rest.empty();) {
    const size_t slash = rest.find('/');
    const std::string_view element = rest.substr(0, slash);
    rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
    if (element.empty() || element == ".") continue;
    if (listsDirectory(element)) {
      if (first == std::string_view::npos) first = elements.size();
      ++levels;
    }
    elements.push_back(element);
  }
  if (levels > kMaxWildcardLevels) {
    reason = boundReason("the pattern has more than " + std::to_string(kMaxWildcardLevels) +
                         " elements with wildcards");
    return false;
  }
  if (first == std::string_view::npos) {
    // A literal name: there when lstat finds it, as glob(3) checks it.
    const std::string name(unescapeElement(pattern, scratch_));
    struct stat status;
    if (posix::retryOnInterrupt([&] { return lstat(name.c_str(), &status); }) != 0 && errno != EOVERFLOW) return true;
    joined_.clear();
    appendNormalisedPath(joined_, name, currentDirectory_);
    if (budget.paths == 0 || budget.bytes < joined_.size()) {
      reason = budgetReason();
      return false;
    }
    --budget.paths;
    budget.bytes -= joined_.size();
    rests_.push(joined_);
    return true;
  }
  std::string base = pattern.starts_with('/') ? "/" : first == 0 ? "." : "";
  for (size_t i = 0; i < first; ++i) {
    if (i > 0) base.push_back('/');
    base.append(unescapeElement(elements[i], scratch_));
  }
  kind_ = listsDirectory(elements.back()) ? ClaimKind::kMatch : ClaimKind::kCandidate;
  folder_ = Descriptor(posix::retryOnInterrupt([&] { return open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!folder_.valid()) return true;  // no folder, no match, as glob(3) has it
  appendNormalisedPath(directory_, base, currentDirectory_);
  if (directory_ == "/") directory_.clear();
  // A pattern that ends in '/' names folders alone.
  const bool directoriesOnly = pattern.ends_with('/');
  return walk(std::span(elements).subspan(first), directoriesOnly, budget, reason);
}

bool PatternWalk::walk(std::span<const std::string_view> levels, bool directoriesOnly, Budget& budget,
                       std::string& reason) {
  StringList current;  // the folders of this level, relative to folder_
  current.push({});
  StringList next;
  for (size_t level = 0; level < levels.size(); ++level) {
    const bool last = level + 1 == levels.size();
    StringList& out = last ? rests_ : next;
    const std::string_view element = levels[level];
    if (!listsDirectory(element)) {
      const std::string_view name = unescapeElement(element, scratch_);
      for (size_t i = 0; i < current.size(); ++i) {
        appendJoined(joined_, current[i], name);
        out.push(joined_);
      }
    } else {
      const NameMatcher matcher(element);
      const bool foldersOnly = !last || directoriesOnly;
      for (size_t i = 0; i < current.size(); ++i) {
        const std::string_view at = current[i];
        const Descriptor opened(at.empty() ? -1 : posix::retryOnInterrupt([&] {
          return openat(folder_.get(), current.cString(i), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }));
        const int fd = at.empty() ? folder_.get() : opened.get();
        if (fd < 0) continue;  // no folder after all, or one that cannot be read: passed over as glob(3) does
        // The first folder is met again at a later level through a "." that
        // matched (`DIR/.*/*.pem`): its descriptor was listed to its end.
        if (at.empty() && level > 0 && lseek(fd, 0, SEEK_SET) != 0) continue;
        appendJoined(joined_, at, "");  // the folder's part of each name's path
        listDirectory(fd, buffer_, [&](std::string_view name, unsigned char type) {
          if (!matcher.matches(name)) return;
          // Links and file systems that give no type may be folders: the
          // next level's open tells, as glob(3)'s GLOB_ONLYDIR does.
          if (foldersOnly && type != DT_DIR && type != DT_LNK && type != DT_UNKNOWN) return;
          if (last && directoriesOnly && type != DT_DIR) {
            struct stat status;
            if (fstatat(fd, std::string(name).c_str(), &status, 0) != 0 || !S_ISDIR(status.st_mode)) return;
          }
          if (name == ".") {
            out.push(at);
          } else {
            out.push(joined_, name);
          }
        });
      }
    }
    if (!last && (next.size() > kMaxWatchedPaths || next.bytes() > kMaxWatchedPathBytes)) {
      reason = boundReason("the pattern reaches more than " + std::to_string(kMaxWatchedPaths) + " folders or " +
                           std::to_string(kMaxWatchedPathBytes >> 20) + " MiB of them at one level");
      return false;
    }
    std::swap(current, next);
    next = StringList();
  }
  const size_t bytes = rests_.bytes() + rests_.size() * (directory_.size() + 1);
  if (rests_.size() > budget.paths || bytes > budget.bytes) {
    reason = budgetReason();
    return false;
  }
  budget.paths -= rests_.size();
  budget.bytes -= bytes;
  return true;
}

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
  std::vector<uint32_t> first(list.size());
  if (heap.size() <= 1) {
    // The strings of one run are in byte order: repeats would be neighbours.
    for (uint32_t i = 0; i < first.size(); ++i) first[i] = i > 0 && list[i] == list[i - 1] ? first[i - 1] : i;
    return first;
  }
  std::make_heap(heap.begin(), heap.end(), later);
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

std::string_view Expansion::refusal(size_t entry) const {
  const auto found = std::lower_bound(refusals.begin(), refusals.end(), entry,
                                      [](const auto& refused, size_t index) { return refused.first < index; });
  return found != refusals.end() && found->first == entry ? std::string_view(found->second) : std::string_view();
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
  expansion.folders.resize(entries.size());
  expansion.relativeStarts.resize(entries.size());
  std::vector<char> buffer(size_t{64} << 10);  // for the folders' names, read in as few calls as they take
  Budget budget;
  size_t held = 0;
  size_t runsWithClaims = 0;
  bool repeats = false;  // whether a pattern named one path twice
  for (size_t index = 0; index < entries.size(); ++index) {
    const WatchEntry& entry = entries[index];
    PatternWalk walk(currentDirectory, buffer);
    std::string reason;
    const bool expanded = walk.expand(entry.pattern, budget, reason);
    const StringList& rests = walk.rests();
    if (expanded && rests.size() > 0) {
      const std::string& directory = walk.directory();
      const bool whole = !walk.folder().valid();
      const size_t more = entry.pattern.starts_with('/') ? 0 : currentDirectory.size() + 1;
      paths.reserveMore(rests.size() + 1, rests.bytes() + rests.size() * (directory.size() + 1) + entry.pattern.size() + more);
      path.assign(whole ? "" : directory);
      if (!whole) path.push_back('/');
      bool repeated = false;
      for (const KeyedString& match : byteOrder(rests, repeated)) paths.push(path, rests[match.index]);
      repeats = repeats || repeated;
      expansion.kinds.resize(paths.size(), walk.kind());
      if (!whole && held < kMaxHeldFolders) {
        ++held;
        expansion.folders[index] = std::move(walk.folder());
        expansion.relativeStarts[index] = static_cast<uint32_t>(directory.size() + 1);
      }
    }
    if (paths.size() > (runEnds.empty() ? 0 : runEnds.back())) ++runsWithClaims;
    runEnds.push_back(static_cast<uint32_t>(paths.size()));
    if (!expanded) {
      claim(entry.pattern, ClaimKind::kRefused);
      expansion.refusals.emplace_back(static_cast<uint32_t>(index), std::move(reason));
    } else if (!entry.optional) {
      if (walk.kind() == ClaimKind::kCandidate) {
        claim(entry.pattern, ClaimKind::kFallback);
      } else if (rests.size() == 0) {
        claim(entry.pattern, hasGlobMagic(entry.pattern) ? ClaimKind::kUnmatched : ClaimKind::kAsWritten);
      }
    }
    if (paths.size() > runEnds.back()) ++runsWithClaims;
    runEnds.push_back(static_cast<uint32_t>(paths.size()));
    expansion.entryEnds.push_back(static_cast<uint32_t>(paths.size()));
  }

  // A path claimed again points to its first claim. Most runs have one
  // pattern, whose paths its folder's listing makes distinct: each its own.
  if (runsWithClaims <= 1 && !repeats) {
    expansion.firstClaim.resize(paths.size());
    std::iota(expansion.firstClaim.begin(), expansion.firstClaim.end(), uint32_t{0});
  } else {
    expansion.firstClaim = firstOccurrences(paths, runEnds);
  }
  return expansion;
}

}  // namespace watch
