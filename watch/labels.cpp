#include "watch/labels.h"

#include <algorithm>
#include <numeric>
#include <set>

#include "metrics/quote.h"

namespace {

constexpr char kSeparator = ':';

// A path's non-empty elements from the last one to the first.
class ElementsFromEnd {
 public:
  explicit ElementsFromEnd(std::string_view path) : path_(path), end_(path.size()) {}

  [[nodiscard]] bool next(std::string_view& element) {
    while (end_ > 0 && path_[end_ - 1] == '/') --end_;
    if (end_ == 0) return false;
    const size_t slash = path_.rfind('/', end_ - 1);
    const size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    element = path_.substr(start, end_ - start);
    end_ = start;
    return true;
  }
  // Where the element last returned starts.
  size_t position() const { return end_; }

 private:
  std::string_view path_;
  size_t end_;
};

// Orders normalised paths by their bytes read from the end. Paths that end
// with the same elements then lie together, whatever order the elements
// themselves take, so each path's longest shared tail is one with a neighbour.
int compareFromEnd(std::string_view a, std::string_view b) {
  size_t left = a.size();
  size_t right = b.size();
  while (left > 0 && right > 0) {
    const auto x = static_cast<unsigned char>(a[--left]);
    const auto y = static_cast<unsigned char>(b[--right]);
    if (x != y) return x < y ? -1 : 1;
  }
  return static_cast<int>(left > 0) - static_cast<int>(right > 0);
}

// The elements two normalised paths end with alike: every '/' in their
// common ending closes one.
size_t sharedTail(std::string_view a, std::string_view b) {
  size_t shared = 0;
  for (size_t left = a.size(), right = b.size(); left > 0 && right > 0 && a[left - 1] == b[right - 1];) {
    shared += a[--left] == '/';
    --right;
  }
  return shared;
}

size_t depthOf(std::string_view path) {
  ElementsFromEnd elements(path);
  size_t depth = 0;
  for (std::string_view element; elements.next(element);) ++depth;
  return depth;
}

// Appends the last `count` elements of `path` joined by the separator; true
// when one of them holds the separator itself.
bool appendTail(std::string& label, std::string_view path, size_t count) {
  ElementsFromEnd elements(path);
  std::string_view element;
  for (size_t i = 0; i < count && elements.next(element);) ++i;
  std::string_view tail = path.substr(count == 0 ? path.size() : elements.position());
  bool first = true;
  bool holdsSeparator = false;
  while (!tail.empty()) {
    const size_t slash = tail.find('/');
    element = tail.substr(0, slash);
    tail.remove_prefix(slash == std::string_view::npos ? tail.size() : slash + 1);
    if (element.empty()) continue;
    if (!first) label.push_back(kSeparator);
    label.append(element);
    first = false;
    holdsSeparator = holdsSeparator || element.find(kSeparator) != std::string_view::npos;
  }
  return holdsSeparator;
}

// Drops whole leading elements, then leading bytes, until `label` and
// `suffixBytes` more fit in kMaxLabelBytes.
void fitLabel(std::string& label, size_t suffixBytes) {
  std::string_view kept = label;
  while (kept.size() + suffixBytes > kMaxLabelBytes) {
    const size_t separator = kept.find(kSeparator);
    kept.remove_prefix(separator != std::string_view::npos && separator + 1 < kept.size() ? separator + 1 : 1);
  }
  label.erase(0, label.size() - kept.size());
}

// A label that would read as no name or as the parent directory.
void guardLabel(std::string& label) {
  if (label.empty() || label == "..") label.insert(label.begin(), kSeparator);
}

}  // namespace

void appendSeriesName(std::string& out, std::string_view path, std::string_view detail) {
  appendQuotedLabelValue(out, path);
  if (detail.empty()) return;
  out += " (";
  out += detail;
  out.push_back(')');
}

Labelling labelPaths(std::span<const std::string_view> paths, uint32_t minElements) {
  std::vector<SeriesName> series(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) series[i].file = static_cast<uint32_t>(i);
  return labelSeries(paths, minElements, series);
}

Labelling labelSeries(std::span<const std::string_view> paths, uint32_t minElements,
                      std::span<const SeriesName> series) {
  const size_t files = paths.size();
  std::vector<size_t> order(files);
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return compareFromEnd(paths[a], paths[b]) < 0; });
  std::vector<size_t> shared(files, 0);
  for (size_t i = 1; i < files; ++i) {
    const size_t tail = sharedTail(paths[order[i - 1]], paths[order[i]]);
    shared[order[i - 1]] = std::max(shared[order[i - 1]], tail);
    shared[order[i]] = std::max(shared[order[i]], tail);
  }

  // Tails of one length that differ differ as text, unless an element holds
  // the separator, a label was shortened or a series adds elements: only
  // then can labels meet.
  bool mayMeet = false;
  StringList tails;
  size_t bytes = 0;
  for (std::string_view path : paths) bytes += path.size() + 2;
  tails.reserve(files, bytes);
  std::string label;
  for (size_t i = 0; i < files; ++i) {
    const size_t depth = depthOf(paths[i]);
    const size_t elements = std::min(depth, std::max<size_t>(minElements, shared[i] + 1));
    label.clear();
    mayMeet = appendTail(label, paths[i], elements) || mayMeet;
    guardLabel(label);
    tails.push(label);
  }

  const size_t count = series.size();
  Labelling result;
  StringList labels;
  bytes = 0;
  for (const SeriesName& name : series) bytes += tails[name.file].size() + name.suffix.size() + 1;
  labels.reserve(count, bytes);
  for (const SeriesName& name : series) {
    label.assign(tails[name.file]);
    mayMeet = mayMeet || !name.suffix.empty();
    const size_t whole = label.size() + name.suffix.size();
    // The file's part gives way first, as a label's leading elements do, so
    // that the series' own part stays whole unless it is too long itself.
    if (whole > kMaxLabelBytes) fitLabel(label, std::min(name.suffix.size(), kMaxLabelBytes - 1));
    label.append(name.suffix);
    fitLabel(label, 0);
    guardLabel(label);
    if (whole > kMaxLabelBytes) {
      mayMeet = true;
      std::string& message = result.messages.emplace_back("the label of ");
      appendSeriesName(message, paths[name.file], name.detail);
      message += " is longer than " + std::to_string(kMaxLabelBytes) + " bytes; published as ";
      appendQuotedLabelValue(message, label);
    }
    labels.push(label);
  }

  if (!mayMeet) {
    result.labels = std::move(labels);
    return result;
  }

  // Labels still equal (a separator inside a name, shortening, or a series
  // that meets another file's label) are numbered in the byte order of
  // their paths, then in the order of the series of one file.
  std::vector<size_t> byLabel(count);
  std::iota(byLabel.begin(), byLabel.end(), size_t{0});
  std::sort(byLabel.begin(), byLabel.end(), [&](size_t a, size_t b) {
    const int byText = labels[a].compare(labels[b]);
    if (byText != 0) return byText < 0;
    const int byPath = paths[series[a].file].compare(paths[series[b].file]);
    return byPath != 0 ? byPath < 0 : a < b;
  });
  auto taken = [&](std::string_view candidate, const std::set<std::string, std::less<>>& numbered) {
    auto found = std::lower_bound(byLabel.begin(), byLabel.end(), candidate,
                                  [&](size_t index, std::string_view text) { return labels[index] < text; });
    return (found != byLabel.end() && labels[*found] == candidate) || numbered.contains(candidate);
  };
  std::set<std::string, std::less<>> numbered;
  std::vector<std::pair<size_t, size_t>> renamed;  // (series index, index in `names`)
  std::vector<std::string> names;
  std::vector<std::pair<size_t, std::string>> clashMessages;  // (first sharer's index, line)
  for (size_t start = 0; start < count;) {
    size_t end = start + 1;
    bool wholeFiles = series[byLabel[start]].detail.empty();  // whether no sharer is a part of a file
    while (end < count && labels[byLabel[end]] == labels[byLabel[start]]) {
      wholeFiles = wholeFiles && series[byLabel[end]].detail.empty();
      ++end;
    }
    if (end - start > 1) {
      std::string message = "the label ";
      appendQuotedLabelValue(message, labels[byLabel[start]]);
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
        appendSeriesName(message, paths[series[byLabel[k]].file], series[byLabel[k]].detail);
        message += " as ";
        appendQuotedLabelValue(message, name);
        renamed.emplace_back(byLabel[k], names.size());
        names.push_back(std::move(name));
      }
      clashMessages.emplace_back(byLabel[start], std::move(message));
    }
    start = end;
  }

  std::sort(renamed.begin(), renamed.end());
  std::sort(clashMessages.begin(), clashMessages.end());
  result.labels.reserve(count, bytes + names.size() * 8);
  auto next = renamed.begin();
  for (size_t i = 0; i < count; ++i) {
    if (next != renamed.end() && next->first == i) {
      result.labels.push(names[(next++)->second]);
    } else {
      result.labels.push(labels[i]);
    }
  }
  for (auto& [index, message] : clashMessages) result.messages.push_back(std::move(message));
  return result;
}
