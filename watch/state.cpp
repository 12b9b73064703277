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

namespace watch {

namespace {

constexpr char kStates[] = "states";
constexpr char kStatesTemporary[] = "states.tmp";

std::string failure(std::string_view before, std::string_view name, std::string_view why) {
  std::string line(before);
  metrics::appendQuotedLabelValue(line, name);
  line += ": ";
  line += why;
  return line;
}

}  // namespace

void LabelSet::assign(std::vector<std::string> labels) {
  std::sort(labels.begin(), labels.end());
  labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
  labels_ = std::move(labels);
}

bool LabelSet::contains(std::string_view label) const {
  return std::binary_search(labels_.begin(), labels_.end(), label, std::less<>());
}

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
  text += "\\i";
  appendStateLine(text, label);
}

bool parseStates(std::string_view text, LabelSet& unreadable, LabelSet& noted) {
  std::vector<std::string> labels;
  std::vector<std::string> notedLabels;
  std::string label;
  bool isNoted = false;
  for (size_t at = 0; at < text.size(); ++at) {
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
      label.push_back(text[++at] == 'n' ? '\n' : '\\');
    } else {
      return false;
    }
  }
  if (!label.empty() || isNoted) return false;
  unreadable.assign(std::move(labels));
  noted.assign(std::move(notedLabels));
  return true;
}

namespace {

// Why the states kept in `directory` cannot be read into `states`; empty when
// they were read or there are none.
std::string readStates(int directory, LoadedStates& states) {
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
  if (!parseStates(text, states.states, states.noted)) return "\"states\" holds a line that is not a label";
  return {};
}

// Why `text` could not replace the states kept in `directory`; empty when it did.
std::string writeStates(int directory, std::string_view text) {
  if (unlinkat(directory, kStatesTemporary, 0) != 0 && errno != ENOENT) return std::strerror(errno);
  const int fd = posix::retryOnInterrupt(
      [&] { return openat(directory, kStatesTemporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600); });
  if (fd < 0) return std::strerror(errno);
  const int writeError = posix::writeAll(fd, text);
  // Linux frees the descriptor even when close fails, so it is never retried.
  const bool closed = close(fd) == 0;
  if (writeError != 0) return std::strerror(writeError);
  if (!closed) return std::strerror(errno);
  if (renameat(directory, kStatesTemporary, directory, kStates) != 0) return std::strerror(errno);
  return {};
}

}  // namespace

LoadedStates loadStates(int directory, std::string_view name) {
  LoadedStates loaded;
  if (const std::string why = readStates(directory, loaded); !why.empty()) {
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
