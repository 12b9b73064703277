// The launcher's two readers of outside text. Labels: for any set of paths
// (one a line, made absolute and normalised) and min_elements (the first
// byte), every label is distinct, non-empty, at most 255 bytes and free of
// '/', the same whatever the order of the paths, and, when no element holds
// ':' and no label needs shortening, the shortest tail that no other path
// ends with; series labels, suffixes after the files' labels, are distinct
// and bounded too; the shared tails behind the labels are those of a
// comparison of every pair, also with hashes that collide; a name of 64 KiB
// or 1 MiB is labelled by the rule applied to the whole, in time, and its
// lines are cut at 1 KiB on a character's edge. Config: any bytes
// give entries that are absolute patterns, or one line of error text with no
// raw control byte; the input's first line repeated up to the bound on
// entries gives them all, and once more the bound's one line and none.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "watch/config.h"
#include "watch/expand.h"
#include "watch/labels.h"
#include "watch/log_line.h"
#include "watch/shared_tails.h"

namespace {

using watch::ConfigResult;
using watch::Labelling;
using watch::SeriesNames;
using watch::StringList;
using watch::WatchEntry;
using watch::appendNormalisedPath;
using watch::kMaxLabelBytes;
using watch::kMaxMinElements;
using watch::labelPaths;
using watch::labelSeries;
using watch::parseConfig;
using watch::sharedTails;

std::vector<std::string_view> elementsOf(std::string_view path) {
  std::vector<std::string_view> elements;
  while (!path.empty()) {
    const size_t slash = path.find('/');
    if (slash != 0) elements.push_back(path.substr(0, slash));
    path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
  }
  return elements;
}

// The label by the rule itself, comparing every pair of paths.
std::string referenceLabel(const std::vector<std::vector<std::string_view>>& all, size_t index, size_t minElements) {
  const std::vector<std::string_view>& mine = all[index];
  size_t count = std::min(minElements, mine.size());
  for (;; ++count) {
    if (count >= mine.size()) break;
    bool shared = false;
    for (size_t other = 0; other < all.size() && !shared; ++other) {
      if (other == index || all[other].size() < count) continue;
      shared = std::equal(mine.end() - static_cast<std::ptrdiff_t>(count), mine.end(),
                          all[other].end() - static_cast<std::ptrdiff_t>(count));
    }
    if (!shared) break;
  }
  std::string label;
  for (size_t i = mine.size() - count; i < mine.size(); ++i) {
    if (!label.empty() || i != mine.size() - count) label.push_back(':');
    label.append(mine[i]);
  }
  if (label.empty() || label == "..") label.insert(0, ":");
  return label;
}

// The most trailing elements path `index` shares with another, comparing
// every pair.
uint32_t referenceShared(const std::vector<std::vector<std::string_view>>& all, size_t index) {
  const std::vector<std::string_view>& mine = all[index];
  uint32_t most = 0;
  for (size_t other = 0; other < all.size(); ++other) {
    if (other == index) continue;
    uint32_t common = 0;
    while (common < mine.size() && common < all[other].size() &&
           mine[mine.size() - 1 - common] == all[other][all[other].size() - 1 - common]) {
      ++common;
    }
    most = std::max(most, common);
  }
  return most;
}

StringList listOf(const std::vector<std::string>& paths) {
  StringList list;
  for (const std::string& path : paths) list.push(path);
  return list;
}

// Series that take suffixes from the paths' own elements, so that they meet
// other files' labels and each other: still distinct and bounded.
void checkSeries(const std::vector<std::string>& paths, uint32_t minElements) {
  std::vector<std::string> suffixes;
  suffixes.reserve(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::vector<std::string_view> elements = elementsOf(paths[(i + 1) % paths.size()]);
    suffixes.push_back(":" + (elements.empty() ? std::string() : std::string(elements.back())));
  }
  SeriesNames series;
  for (size_t i = 0; i < paths.size(); ++i) {
    const auto file = static_cast<uint32_t>(i);
    if (i % 3 != 1) series.add(file, "", "");
    if (i % 3 != 0) series.add(file, suffixes[i], "certificate 1");
    if (i % 3 == 2) series.add(file, suffixes[i], "certificate 2");
  }
  const StringList list = listOf(paths);
  const Labelling labelling = labelSeries(list, minElements, series);
  FUZZ_CHECK(labelling.size() == series.size());
  std::set<std::string> distinct;
  for (size_t i = 0; i < series.size(); ++i) {
    const std::string label = labelling.label(i);
    FUZZ_CHECK(!label.empty() && label.size() <= kMaxLabelBytes);
    FUZZ_CHECK(distinct.insert(label).second);
  }
  for (const std::string& message : labelling.messages()) FUZZ_CHECK(message.find('\n') == std::string::npos);
}

// What fitting leaves of a label over the limit, by the rule's words: whole
// leading elements dropped (each up to a ':' that is not the last byte) for
// as long as it is too long, then leading bytes.
std::string referenceFit(std::string_view label) {
  size_t start = 0;
  while (label.size() - start > kMaxLabelBytes) {
    const size_t separator = label.find(':', start);
    if (separator == std::string_view::npos || separator + 1 >= label.size()) {
      start = label.size() - kMaxLabelBytes;
      break;
    }
    start = separator + 1;
  }
  std::string fitted(label.substr(start));
  if (fitted.empty() || fitted == "..") fitted.insert(0, ":");
  return fitted;
}

// A name far over the limit, of the input's bytes repeated (64 KiB, or
// 1 MiB when the input says so), among the paths' own series: labelled in
// one look at its last bytes, to what the rule makes of the whole, and its
// lines cut at their bound on a character's edge.
void checkLongName(const std::vector<std::string>& paths, std::string_view piece, bool mebibyte) {
  if (paths.empty() || piece.empty()) return;
  const size_t bytes = mebibyte ? size_t{1} << 20 : size_t{64} << 10;
  std::string name;
  name.reserve(bytes + piece.size());
  while (name.size() < bytes) name.append(piece);
  const std::string suffix = ":users:" + name;
  SeriesNames series;
  series.add(0, suffix, "user \"" + name + "\"");
  for (size_t i = 1; i < paths.size(); ++i) series.add(static_cast<uint32_t>(i), "", "");
  const StringList list = listOf(paths);
  const Labelling labelling = labelSeries(list, 1, series);
  std::set<std::string> distinct;
  for (size_t i = 0; i < series.size(); ++i) {
    const std::string label = labelling.label(i);
    FUZZ_CHECK(!label.empty() && label.size() <= kMaxLabelBytes);
    FUZZ_CHECK(distinct.insert(label).second);
  }
  bool numbered = false;
  for (const std::string& message : labelling.messages()) {
    numbered = numbered || message.starts_with("the label \"");
    std::string line;
    watch::appendLogLine(line, "certificate_metrics_watch: ", message);
    FUZZ_CHECK(line.size() <= watch::kMaxLogLineBytes + 1 && line.back() == '\n');
    const std::string whole = "certificate_metrics_watch: " + message;
    if (line.size() == whole.size() + 1) {
      FUZZ_CHECK(line.compare(0, whole.size(), whole) == 0);
      continue;
    }
    const size_t kept = line.size() - 1 - watch::kCutMark.size();
    FUZZ_CHECK(line.compare(0, kept, whole, 0, kept) == 0);
    FUZZ_CHECK((static_cast<unsigned char>(whole[kept]) & 0xc0) != 0x80);
  }
  if (!numbered) FUZZ_CHECK(labelling.label(0) == referenceFit(suffix));
}

void checkLabels(std::string_view text, uint32_t minElements) {
  const std::string_view piece = text.substr(0, std::min<size_t>(text.size(), 24));
  std::set<std::string> unique;
  while (!text.empty() && unique.size() < 64) {
    const size_t lineFeed = text.find('\n');
    std::string path;
    appendNormalisedPath(path, text.substr(0, lineFeed), "/cwd");
    unique.insert(path);
    text.remove_prefix(lineFeed == std::string_view::npos ? text.size() : lineFeed + 1);
  }
  std::vector<std::string> paths(unique.begin(), unique.end());
  const StringList list = listOf(paths);
  const Labelling labelling = labelPaths(list, minElements);
  FUZZ_CHECK(labelling.size() == paths.size());
  std::map<std::string, std::string> byPath;
  std::set<std::string> distinct;
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::string label = labelling.label(i);
    FUZZ_CHECK(!label.empty() && label.size() <= kMaxLabelBytes);
    FUZZ_CHECK(label.find('/') == std::string::npos);
    FUZZ_CHECK(distinct.insert(label).second);
    byPath[paths[i]] = label;
  }
  for (const std::string& message : labelling.messages()) FUZZ_CHECK(message.find('\n') == std::string::npos);

  std::vector<std::string> reversedPaths(paths.rbegin(), paths.rend());
  const StringList reversedList = listOf(reversedPaths);
  const Labelling reversed = labelPaths(reversedList, minElements);
  for (size_t i = 0; i < reversedPaths.size(); ++i) FUZZ_CHECK(byPath[reversedPaths[i]] == reversed.label(i));

  checkSeries(paths, minElements);
  checkLongName(paths, piece, minElements == 6);

  std::vector<std::vector<std::string_view>> elements;
  bool plain = true;
  for (const std::string& path : paths) {
    elements.push_back(elementsOf(path));
    plain = plain && path.find(':') == std::string::npos;
  }
  // The shared tails behind every label, whatever the names hold, and
  // whatever the spread of the hashes that group them.
  const std::vector<uint32_t> shared = sharedTails(list);
  FUZZ_CHECK(sharedTails(list, 0) == shared);
  for (size_t i = 0; i < paths.size(); ++i) FUZZ_CHECK(shared[i] == referenceShared(elements, i));
  std::vector<std::string> expected;
  for (size_t i = 0; i < paths.size() && plain; ++i) {
    expected.push_back(referenceLabel(elements, i, minElements));
    plain = expected.back().size() <= kMaxLabelBytes;
  }
  if (!plain) return;
  FUZZ_CHECK(labelling.messages().empty());
  for (size_t i = 0; i < paths.size(); ++i) FUZZ_CHECK(byPath[paths[i]] == expected[i]);
}

void checkConfig(std::string_view text) {
  const ConfigResult result = parseConfig(text, "w\x1b.conf");
  if (!result.error.empty()) {
    FUZZ_CHECK(result.error.rfind("w\\\\x1b.conf:", 0) == 0 ||
               result.error == "config \"w\\\\x1b.conf\" holds more than 10000 entries, more than a run watches");
    for (char c : result.error) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
    return;
  }
  for (const WatchEntry& entry : result.config.entries) {
    FUZZ_CHECK(entry.pattern.starts_with('/'));
    FUZZ_CHECK(entry.pattern.find_first_of(std::string_view("\n\0", 2)) == std::string::npos);
    FUZZ_CHECK(!entry.pattern.ends_with(' ') && !entry.pattern.ends_with('\t'));
  }
  if (result.config.minElements) FUZZ_CHECK(*result.config.minElements >= 1 && *result.config.minElements <= kMaxMinElements);
  // An operand is read as a config line is: the entry of a one-line config
  // without a comment is that line's as an operand too.
  if (result.config.entries.size() != 1 || text.find_first_of("#\r\n") != std::string_view::npos) return;
  std::string_view line = text;
  while (line.front() == ' ' || line.front() == '\t') line.remove_prefix(1);
  while (line.back() == ' ' || line.back() == '\t') line.remove_suffix(1);
  const WatchEntry& entry = result.config.entries[0];
  WatchEntry operand;
  std::string why;
  FUZZ_CHECK(watch::parseOperand(line, watch::sources::sources(), operand, why));
  FUZZ_CHECK(operand.source == entry.source && operand.optional == entry.optional && operand.pattern == entry.pattern);
}

// The config of `line` repeated to kMaxConfigEntries times and once more:
// read whole up to the bound, refused past it, whatever the line holds.
void checkConfigBound(std::string_view text) {
  const std::string_view line = text.substr(0, text.find('\n'));
  std::string config;
  config.reserve((line.size() + 1) * (watch::kMaxConfigEntries + 1));
  for (size_t i = 0; i < watch::kMaxConfigEntries; ++i) config.append(line).append(1, '\n');
  const ConfigResult one = parseConfig(line, "w.conf");
  const ConfigResult full = parseConfig(config, "w.conf");
  config.append(line);
  const ConfigResult over = parseConfig(config, "w.conf");
  if (!one.error.empty()) {
    // A bad line is the first line's error, before any bound.
    FUZZ_CHECK(full.error == one.error && over.error == one.error);
    return;
  }
  FUZZ_CHECK(full.error.empty());
  FUZZ_CHECK(full.config.entries.size() == one.config.entries.size() * watch::kMaxConfigEntries);
  if (one.config.entries.empty()) {
    FUZZ_CHECK(over.error.empty() && over.config.entries.empty());
    return;
  }
  FUZZ_CHECK(over.error == "config \"w.conf\" holds more than 10000 entries, more than a run watches");
  FUZZ_CHECK(over.config.entries.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  checkLabels(text, 1 + data[0] % 6u);
  checkConfig(text);
  // Some inputs only: each is 10,000 lines.
  if (data[0] >= 0xf0) checkConfigBound(text);
  return 0;
}
