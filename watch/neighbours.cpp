/*
 * Looks through the folder of a textfile for a second one that carries the same timestamp family,
 * and words the warning about it. findOtherTextfile filters directory entries by name and type
 * first, and only then has beginsAsOurs open a candidate and compare its first bytes. Those
 * expected bytes come from the metrics functions that format such lines, so they follow a change
 * of format. A failure to open the folder or a candidate counts as nothing found.
 */
#include "watch/neighbours.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "metrics/lines.h"
#include "metrics/quote.h"
#include "metrics/series_table.h"
#include "posix/posix.h"
#include "watch/descriptor.h"

namespace watch {

namespace {

constexpr std::string_view kTextfileSuffix = ".prom";

// "a.prom" gives "." and "/a.prom" gives "/", where cutting at the slash would leave an empty
// path.
std::string_view folderOf(std::string_view textfile) {
  const size_t slash = textfile.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return slash == 0 ? "/" : textfile.substr(0, slash);
}

std::string_view baseOf(std::string_view textfile) {
  const size_t slash = textfile.rfind('/');
  return slash == std::string_view::npos ? textfile : textfile.substr(slash + 1);
}

// How a textfile of ours begins: the probe's with its timestamp line's
// metric name and blank, the launcher's with that family's HELP line.
struct OurBeginnings {
  std::string probe;
  std::string launcher;
};

OurBeginnings ourBeginnings() {
  OurBeginnings beginnings;
  metrics::appendTimestampLine(beginnings.probe, 0);
  // The sample value 0 is cut off, so any timestamp matches. The blank stays, so a metric whose
  // longer name merely starts the same does not.
  beginnings.probe.resize(beginnings.probe.find(' ') + 1);
  // Up to the name's blank: the HELP text may change from version to version.
  metrics::appendFamilyHeader(beginnings.launcher, metrics::kTimestampFamily);
  const std::string_view name = metrics::kTimestampFamily.name;
  beginnings.launcher.resize(beginnings.launcher.find(name) + name.size() + 1);
  return beginnings;
}

[[nodiscard]] bool beginsAsOurs(int folder, const char* name, const OurBeginnings& ours) {
  // Non-blocking, so that a FIFO with a writer but no data cannot hold the run.
  const Descriptor file(posix::retryOnInterrupt(
      [&] { return openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
  if (!file.valid()) return false;
  struct stat status {};
  // Asked of the open descriptor, so the type checked is that of the very file read below, and
  // entries listed as DT_UNKNOWN are settled here.
  if (fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  std::string head(std::max(ours.probe.size(), ours.launcher.size()), '\0');
  size_t have = 0;
  // A read may return less than asked for, so it repeats until the longer beginning is full or the
  // file ends. Only the bytes received are compared, so a shorter file cannot match through the
  // zero filling.
  while (have < head.size()) {
    const ssize_t got =
        posix::retryOnInterrupt([&] { return read(file.get(), head.data() + have, head.size() - have); });
    if (got <= 0) break;
    have += static_cast<size_t>(got);
  }
  const std::string_view read(head.data(), have);
  return read.starts_with(ours.probe) || read.starts_with(ours.launcher);
}

}  // namespace

std::optional<std::string> findOtherTextfile(std::string_view textfile) {
  const std::string folderName(folderOf(textfile));
  const std::string_view own = baseOf(textfile);
  const int folder =
      posix::retryOnInterrupt([&] { return open(folderName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
  if (folder < 0) return std::nullopt;
  // closedir closes the descriptor that fdopendir took over.
  DIR* listing = fdopendir(folder);
  // On failure fdopendir has not taken the descriptor, so it is still ours to close.
  if (listing == nullptr) {
    close(folder);
    return std::nullopt;
  }
  const OurBeginnings ours = ourBeginnings();
  std::optional<std::string> first;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (!name.ends_with(kTextfileSuffix) || name == own) continue;
    // readdir gives no useful order, so the smallest match so far is kept; a name that could not
    // replace it is skipped before the cost of opening the file.
    if (first && name >= *first) continue;
    if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
    // The name is copied because the next readdir may overwrite the entry.
    if (beginsAsOurs(folder, entry->d_name, ours)) first = std::string(name);
  }
  closedir(listing);
  return first;
}

std::string otherTextfileMessage(std::string_view textfile, std::string_view other) {
  std::string line;
  metrics::appendQuotedLabelValue(line, other);
  line += " beside ";
  metrics::appendQuotedLabelValue(line, textfile);
  line += " is another textfile of certificate_metrics: the node exporter serves the probe timestamp of only one "
          "of them, so the stale-probe alert cannot see the other stop; publish every certificate through one "
          "textfile";
  return line;
}

}  // namespace watch
