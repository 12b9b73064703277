/*
 * Turns what one run must remember into the text of a single file and reads it back at the next
 * run. The text is built line by line, first the labels through the two append functions, then the
 * warning hashes through Warnings::appendStates, which must come last because parseStates reads
 * whatever follows an empty line as hashes. loadStates and saveStates wrap the file access
 * relative to an open directory descriptor and turn a failure into one line for the log. A refused
 * file thus costs the memory of the last run, not the run itself.
 */
#include "watch/state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "metrics/quote.h"
#include "posix/posix.h"
#include "watch/descriptor.h"
#include "watch/hash.h"

namespace watch {

namespace {

constexpr char kStates[] = "states";
constexpr char kStatesTemporary[] = "states.tmp";
// Fixed, so that a hash means the same line from one run to the next.
constexpr uint64_t kWarningSeed = 0x7761726e696e6773u;

// Builds, for example, cannot read the states in "run": followed by the reason; the quoting of the
// name is left to the metrics helper.
std::string failure(std::string_view before, std::string_view name, std::string_view why) {
  std::string line(before);
  metrics::appendQuotedLabelValue(line, name);
  line += ": ";
  line += why;
  return line;
}

}  // namespace

// std::unique drops only neighbours that are equal, so the sort must come first: b, a, b becomes
// a, b. contains() relies on the same order.
void LabelSet::assign(std::vector<std::string> labels) {
  std::sort(labels.begin(), labels.end());
  labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
  labels_ = std::move(labels);
}

bool LabelSet::contains(std::string_view label) const {
  // std::less<> compares a string with a string_view directly, so a lookup builds no temporary
  // string.
  return std::binary_search(labels_.begin(), labels_.end(), label, std::less<>());
}

Warnings::Warnings(std::vector<uint64_t> last) : last_(std::move(last)) {
  std::sort(last_.begin(), last_.end());
}

bool Warnings::fresh(std::string_view line) {
  const uint64_t hash = hashBytes(line, kWarningSeed);
  // Kept whether fresh or not, otherwise a warning that repeats would be forgotten after its
  // second run and logged again in the third. Only last_ decides freshness, so a line that comes
  // twice in one run is fresh both times.
  if (now_.size() < kMaxKeptWarnings) now_.push_back(hash);
  return !std::binary_search(last_.begin(), last_.end(), hash);
}

void Warnings::appendStates(std::string& text) const {
  if (now_.empty()) return;
  // Works on a copy, as the method is const and now_ holds the hashes in order of arrival, repeats
  // included.
  std::vector<uint64_t> kept = now_;
  std::sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  text.push_back('\n');
  constexpr char kDigits[] = "0123456789abcdef";
  for (const uint64_t hash : kept) {
    // From the highest four bits to the lowest, leading zeros kept: 0x1f is written as fourteen
    // zeros and "1f", since parseHash takes exactly 16 digits.
    for (int shift = 60; shift >= 0; shift -= 4) text.push_back(kDigits[(hash >> shift) & 0xf]);
    text.push_back('\n');
  }
}

// Escaping keeps one label on one line. The label must not be empty: its bare line feed would be
// read as the start of the warnings' section.
void appendStateLine(std::string& text, std::string_view label) {
  for (char c : label) {
    if (c == '\\') {
      text += "\\\\";
    } else if (c == '\n') {
      text += "\\n";
    } else {
      text.push_back(c);
    }
  }
  text.push_back('\n');
}

void appendNotedStateLine(std::string& text, std::string_view label) {
  // Written before the escaping, so it stays a single backslash; a label that itself begins with a
  // backslash has it doubled and cannot be mistaken for this mark.
  text += "\\i";
  appendStateLine(text, label);
}

namespace {

// One line of the warnings' section.
[[nodiscard]] bool parseHash(std::string_view line, uint64_t& hash) {
  if (line.size() != 16) return false;
  uint64_t value = 0;
  for (const char c : line) {
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    // Sixteen digits of four bits fill the 64 exactly, so nothing is shifted out; "1f" at the end
    // gives 1 * 16 + 15 = 31.
    value = value << 4 | static_cast<uint64_t>(digit);
  }
  hash = value;
  return true;
}

}  // namespace

bool parseStates(std::string_view text, LabelSet& unreadable, LabelSet& noted, std::vector<uint64_t>& warned) {
  std::vector<std::string> labels;
  std::vector<std::string> notedLabels;
  std::vector<uint64_t> hashes;
  std::string label;
  bool isNoted = false;
  for (size_t at = 0; at < text.size(); ++at) {
    // True only for a line feed that stands at the very start of the text or directly after
    // another one.
    if (text[at] == '\n' && label.empty() && !isNoted && (at == 0 || text[at - 1] == '\n')) {
      // The warnings' section, to the end.
      std::string_view rest = text.substr(at + 1);
      while (!rest.empty()) {
        const size_t end = rest.find('\n');
        uint64_t hash = 0;
        if (end == std::string_view::npos || !parseHash(rest.substr(0, end), hash)) return false;
        // Hashes past the bound are still checked for their form, but dropped.
        if (hashes.size() < kMaxKeptWarnings) hashes.push_back(hash);
        rest.remove_prefix(end + 1);
      }
      break;
    }
    const char c = text[at];
    if (c == '\n') {
      (isNoted ? notedLabels : labels).push_back(label);
      label.clear();
      isNoted = false;
    } else if (c == '\\' && label.empty() && !isNoted && at + 1 < text.size() && text[at + 1] == 'i') {
      // At the start of a line.
      isNoted = true;
      ++at;
    } else if (c != '\\') {
      label.push_back(c);
    } else if (at + 1 < text.size() && (text[at + 1] == '\\' || text[at + 1] == 'n')) {
      // Steps over the escaped character too, so that the second backslash of a pair does not
      // begin an escape of its own.
      label.push_back(text[++at] == 'n' ? '\n' : '\\');
    } else {
      return false;
    }
  }
  // A last line without its line feed, as a file cut short would have, refuses the whole text.
  if (!label.empty() || isNoted) return false;
  // The results are handed over only here, so a refused text leaves the caller's arguments as they
  // were.
  unreadable.assign(std::move(labels));
  noted.assign(std::move(notedLabels));
  std::sort(hashes.begin(), hashes.end());
  warned = std::move(hashes);
  return true;
}

namespace {

// Why the states kept in `directory` cannot be read into `states`; empty when
// they were read or there are none.
std::string readStates(int directory, LoadedStates& states) {
  // O_NOFOLLOW makes a symbolic link an error, and O_NONBLOCK keeps the open of a FIFO from
  // waiting for a writer, so that the fstat below gets to refuse it.
  const int fd = posix::retryOnInterrupt(
      [&] { return openat(directory, kStates, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
  if (fd < 0) return errno == ENOENT ? std::string() : std::strerror(errno);
  Descriptor file(fd);
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return "\"states\" is not a regular file";
  std::string text;
  char chunk[65536];
  for (;;) {
    const ssize_t got = posix::retryOnInterrupt([&] { return read(fd, chunk, sizeof chunk); });
    if (got < 0) return std::strerror(errno);
    if (got == 0) break;
    text.append(chunk, static_cast<size_t>(got));
  }
  if (!parseStates(text, states.states, states.noted, states.warned)) {
    return "\"states\" holds a line that is not a label";
  }
  return {};
}

// Why `text` could not replace the states kept in `directory`; empty when it did.
std::string writeStates(int directory, std::string_view text) {
  // A temporary left by a save that did not finish would make the O_EXCL open fail, so it is
  // removed first; that there is none is the usual case.
  if (unlinkat(directory, kStatesTemporary, 0) != 0 && errno != ENOENT) return std::strerror(errno);
  const int fd = posix::retryOnInterrupt(
      [&] { return openat(directory, kStatesTemporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600); });
  if (fd < 0) return std::strerror(errno);
  const int writeError = posix::writeAll(fd, text);
  // Linux frees the descriptor even when close fails, so it is never retried.
  const bool closed = close(fd) == 0;
  // Checked after the close, so that the descriptor is released on a failed write as well. Until
  // the rename, the former states stay in place untouched.
  if (writeError != 0) return std::strerror(writeError);
  if (!closed) return std::strerror(errno);
  if (renameat(directory, kStatesTemporary, directory, kStates) != 0) return std::strerror(errno);
  return {};
}

}  // namespace

LoadedStates loadStates(int directory, std::string_view name) {
  LoadedStates loaded;
  if (const std::string why = readStates(directory, loaded); !why.empty()) {
    // Empties the result before the error is set, as this assignment would clear the error too.
    loaded = {};
    loaded.error = failure("cannot read the states in ", name, why);
  }
  return loaded;
}

std::string saveStates(int directory, std::string_view name, std::string_view text) {
  const std::string why = writeStates(directory, text);
  return why.empty() ? why : failure("cannot keep the states in ", name, why);
}

}  // namespace watch
