#include "watch/labels.h"

#include <string.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <optional>
#include <set>

#include "metrics/quote.h"
#include "watch/hash.h"
#include "watch/shared_tails.h"

namespace watch {

namespace {

constexpr char kSeparator = ':';

// Where the last `count` elements of normalised `path` start; its size when
// it has none. Fewer when it has fewer.
size_t tailStart(std::string_view path, size_t count) {
  size_t slash = path.size();  // the '/' before the elements taken, or the end
  for (size_t i = 0; i < count && slash > 0; ++i) {
    slash = static_cast<size_t>(static_cast<const char*>(memrchr(path.data(), '/', slash)) - path.data());
  }
  return slash + 1 > path.size() ? path.size() : slash + 1;
}

// Drops whole leading elements, then leading bytes, until `label` and
// `suffixBytes` more fit in kMaxLabelBytes: what is kept starts after the
// first separator (not the last byte) from which the rest fits, else as far
// in as the limit says. One look at the label's last bytes, however long it is.
void fitLabel(std::string& label, size_t suffixBytes) {
  const size_t room = kMaxLabelBytes - suffixBytes;
  if (label.size() <= room) return;
  const size_t fits = label.size() - room;  // the first start that fits
  const size_t separator = label.find(kSeparator, fits - 1);
  label.erase(0, separator != std::string::npos && separator + 1 < label.size() ? separator + 1 : fits);
}

// A label that would read as no name or as the parent directory.
void guardLabel(std::string& label) {
  if (label.empty() || label == "..") label.insert(label.begin(), kSeparator);
}

// Appends the elements of `path` from `start` joined by the separator.
void appendFileLabel(std::string& out, std::string_view path, size_t start) {
  const size_t at = out.size();
  out.append(path.substr(start));
  // Most labels are one element, with no '/' to find.
  char* const end = out.data() + out.size();
  for (char* slash = out.data() + at;;) {
    slash = static_cast<char*>(std::memchr(slash, '/', static_cast<size_t>(end - slash)));
    if (slash == nullptr) break;
    *slash++ = kSeparator;
  }
}

// Whether two of `labels` are equal: one pass through a table of their
// hashes, confirmed by the bytes. Most runs that may meet (every bundle, for
// its suffixes) do not, and need no sort to learn it.
bool anyEqual(const StringList& labels) {
  const size_t count = labels.size();
  size_t slots = 16;
  while (slots < 2 * count) slots *= 2;
  std::vector<uint32_t> table(slots, 0);  // 0 empty, else 1 + the label's index
  for (size_t i = 0; i < count; ++i) {
    const std::string_view text = labels[i];
    for (size_t slot = hashBytes(text, 0) & (slots - 1);; slot = (slot + 1) & (slots - 1)) {
      if (table[slot] == 0) {
        table[slot] = static_cast<uint32_t>(i + 1);
        break;
      }
      if (labels[table[slot] - 1] == text) return true;
    }
  }
  return false;
}

}  // namespace

void appendSeriesName(std::string& out, std::string_view path, std::string_view detail) {
  metrics::appendQuotedLabelValue(out, path);
  if (detail.empty()) return;
  out += " (";
  out += detail;
  out.push_back(')');
}

void Labelling::appendLabel(std::string& out, size_t index) const {
  if (!kept_.empty()) {
    const auto found = std::lower_bound(kept_.begin(), kept_.end(), index,
                                        [](const auto& kept, size_t wanted) { return kept.first < wanted; });
    if (found != kept_.end() && found->first == index) {
      out.append(found->second);
      return;
    }
  }
  const size_t file = fileOf(index);
  if (oneElementEach_) {
    out.append((*paths_)[file].substr(startOf(file)));
  } else {
    appendFileLabel(out, (*paths_)[file], startOf(file));
  }
  if (const std::string_view suffix = suffixOf(index); !suffix.empty()) out.append(suffix);
}

Labelling labelPaths(const StringList& paths, uint32_t minElements) {
  return Labelling::build(paths, minElements, nullptr);
}

Labelling labelSeries(const StringList& paths, uint32_t minElements, const SeriesNames& series) {
  return Labelling::build(paths, minElements, &series);
}

Labelling Labelling::build(const StringList& paths, uint32_t minElements, const SeriesNames* series) {
  Labelling result;
  result.paths_ = &paths;
  result.series_ = series;
  const size_t files = paths.size();
  const size_t count = series != nullptr ? series->size() : files;
  result.count_ = count;

  // Tails of one length that differ differ as text, unless an element holds
  // the separator, a label was shortened or a series adds elements: only
  // then can labels meet.
  bool mayMeet = series != nullptr && series->hasSuffixes();
  // Files of one folder share no element: each is labelled by its name,
  // which starts at the same place in each path.
  const std::optional<size_t> folder = minElements <= 1 ? oneFolderEnd(paths) : std::nullopt;
  if (folder) {
    result.commonStart_ = static_cast<uint32_t>(*folder + 1);
  } else {
    result.starts_.resize(files);
    const std::vector<uint32_t> shared = sharedTails(paths);
    for (size_t i = 0; i < files; ++i) {
      const size_t elements = std::max<size_t>(minElements, shared[i] + 1);
      result.starts_[i] = static_cast<uint32_t>(tailStart(paths[i], elements));
      result.oneElementEach_ = result.oneElementEach_ && elements == 1;
    }
  }
  for (size_t i = 0; i < files && !mayMeet; ++i) {
    const std::string_view path = paths[i];
    const size_t start = result.startOf(i);
    mayMeet = std::memchr(path.data() + start, kSeparator, path.size() - start) != nullptr;
  }

  // Labels kept whole: a file label guarded, or a label over the limit.
  std::string label;
  for (size_t i = 0; i < count; ++i) {
    const size_t file = result.fileOf(i);
    const std::string_view path = paths[file];
    const std::string_view suffix = result.suffixOf(i);
    const std::string_view base = path.substr(result.startOf(file));
    const bool guarded = base.empty() || base == "..";
    const size_t whole = base.size() + (guarded ? 1 : 0) + suffix.size();
    if (!guarded && whole <= kMaxLabelBytes) continue;
    label.clear();
    appendFileLabel(label, path, result.startOf(file));
    guardLabel(label);
    // The file's part gives way first, as a label's leading elements do, so
    // that the series' own part stays whole unless it is too long itself.
    if (whole > kMaxLabelBytes) fitLabel(label, std::min(suffix.size(), kMaxLabelBytes - 1));
    label.append(suffix);
    fitLabel(label, 0);
    guardLabel(label);
    if (whole > kMaxLabelBytes) {
      mayMeet = true;
      std::string& message = result.messages_.emplace_back("the label of ");
      appendSeriesName(message, path, result.detailOf(i));
      message += " is longer than " + std::to_string(kMaxLabelBytes) + " bytes; published as ";
      metrics::appendQuotedLabelValue(message, label);
    }
    result.kept_.emplace_back(static_cast<uint32_t>(i), label);
  }
  if (mayMeet) result.numberSharedLabels();
  return result;
}

void Labelling::numberSharedLabels() {
  const size_t count = count_;
  const StringList& paths = *paths_;
  StringList labels;
  {
    std::string label;
    for (size_t i = 0; i < count; ++i) {
      label.clear();
      appendLabel(label, i);
      labels.push(label);
    }
  }
  if (!anyEqual(labels)) return;

  // Labels still equal (a separator inside a name, shortening, or a series
  // that meets another file's label) are numbered in the byte order of
  // their paths, then in the order of the series of one file.
  std::vector<size_t> byLabel(count);
  std::iota(byLabel.begin(), byLabel.end(), size_t{0});
  std::sort(byLabel.begin(), byLabel.end(), [&](size_t a, size_t b) {
    const int byText = labels[a].compare(labels[b]);
    if (byText != 0) return byText < 0;
    const int byPath = paths[fileOf(a)].compare(paths[fileOf(b)]);
    return byPath != 0 ? byPath < 0 : a < b;
  });
  auto taken = [&](std::string_view candidate, const std::set<std::string, std::less<>>& numbered) {
    auto found = std::lower_bound(byLabel.begin(), byLabel.end(), candidate,
                                  [&](size_t index, std::string_view text) { return labels[index] < text; });
    return (found != byLabel.end() && labels[*found] == candidate) || numbered.contains(candidate);
  };
  std::set<std::string, std::less<>> numbered;
  std::vector<std::pair<uint32_t, std::string>> renamed;  // (series index, label)
  std::vector<std::pair<size_t, std::string>> clashMessages;  // (first sharer's index, line)
  for (size_t start = 0; start < count;) {
    size_t end = start + 1;
    bool wholeFiles = detailOf(byLabel[start]).empty();  // whether no sharer is a part of a file
    while (end < count && labels[byLabel[end]] == labels[byLabel[start]]) {
      wholeFiles = wholeFiles && detailOf(byLabel[end]).empty();
      ++end;
    }
    if (end - start > 1) {
      std::string message = "the label ";
      metrics::appendQuotedLabelValue(message, labels[byLabel[start]]);
      message += wholeFiles ? " fits more than one file:" : " fits more than one series:";
      size_t number = 0;
      for (size_t k = start; k < end; ++k) {
        std::string name;
        do {
          ++number;
          std::string suffix = std::to_string(number);
          suffix.insert(suffix.begin(), '#');
          name.assign(labels[byLabel[k]]);
          fitLabel(name, suffix.size());
          name += suffix;
        } while (taken(name, numbered));
        numbered.insert(name);
        message += k == start ? " " : ", ";
        appendSeriesName(message, paths[fileOf(byLabel[k])], detailOf(byLabel[k]));
        message += " as ";
        metrics::appendQuotedLabelValue(message, name);
        renamed.emplace_back(static_cast<uint32_t>(byLabel[k]), std::move(name));
      }
      clashMessages.emplace_back(byLabel[start], std::move(message));
    }
    start = end;
  }
  if (renamed.empty()) return;

  // The numbered labels replace any kept before.
  std::sort(renamed.begin(), renamed.end());
  std::vector<std::pair<uint32_t, std::string>> kept;
  kept.reserve(kept_.size() + renamed.size());
  auto old = kept_.begin();
  for (auto& entry : renamed) {
    while (old != kept_.end() && old->first < entry.first) kept.push_back(std::move(*old++));
    if (old != kept_.end() && old->first == entry.first) ++old;
    kept.push_back(std::move(entry));
  }
  while (old != kept_.end()) kept.push_back(std::move(*old++));
  kept_ = std::move(kept);
  std::sort(clashMessages.begin(), clashMessages.end());
  for (auto& [index, message] : clashMessages) messages_.push_back(std::move(message));
}

}  // namespace watch
