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

Labelling labelPaths(std::span<const std::string_view> paths, uint32_t minElements) {
  const size_t count = paths.size();
  std::vector<size_t> order(count);
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return compareFromEnd(paths[a], paths[b]) < 0; });
  std::vector<size_t> shared(count, 0);
  for (size_t i = 1; i < count; ++i) {
    const size_t tail = sharedTail(paths[order[i - 1]], paths[order[i]]);
    shared[order[i - 1]] = std::max(shared[order[i - 1]], tail);
    shared[order[i]] = std::max(shared[order[i]], tail);
  }

  Labelling result;
  StringList labels;
  size_t bytes = 0;
  for (std::string_view path : paths) bytes += path.size() + 2;
  labels.reserve(count, bytes);
  std::string label;
  // Tails of one length that differ differ as text, unless an element holds
  // the separator or a label was shortened: only then can labels meet.
  bool mayMeet = false;
  for (size_t i = 0; i < count; ++i) {
    const size_t depth = depthOf(paths[i]);
    const size_t elements = std::min(depth, std::max<size_t>(minElements, shared[i] + 1));
    label.clear();
    mayMeet = appendTail(label, paths[i], elements) || mayMeet;
    const size_t whole = label.size();
    fitLabel(label, 0);
    guardLabel(label);
    if (whole > kMaxLabelBytes) {
      mayMeet = true;
      std::string& message = result.messages.emplace_back("the label of ");
      appendQuotedLabelValue(message, paths[i]);
      message += " is longer than " + std::to_string(kMaxLabelBytes) + " bytes; published as ";
      appendQuotedLabelValue(message, label);
    }
    labels.push(label);
  }

  if (!mayMeet) {
    result.labels = std::move(labels);
    return result;
  }

  // Labels still equal (a separator inside a name, or shortening) are
  // numbered in the byte order of their paths.
  std::vector<size_t> byLabel(count);
  std::iota(byLabel.begin(), byLabel.end(), size_t{0});
  std::sort(byLabel.begin(), byLabel.end(), [&](size_t a, size_t b) {
    const int byText = labels[a].compare(labels[b]);
    return byText != 0 ? byText < 0 : paths[a] < paths[b];
  });
  auto taken = [&](std::string_view candidate, const std::set<std::string, std::less<>>& numbered) {
    auto found = std::lower_bound(byLabel.begin(), byLabel.end(), candidate,
                                  [&](size_t index, std::string_view text) { return labels[index] < text; });
    return (found != byLabel.end() && labels[*found] == candidate) || numbered.contains(candidate);
  };
  std::set<std::string, std::less<>> numbered;
  std::vector<std::pair<size_t, size_t>> renamed;  // (path index, index in `names`)
  std::vector<std::string> names;
  std::vector<std::pair<size_t, std::string>> clashMessages;  // (first sharer's index, line)
  for (size_t start = 0; start < count;) {
    size_t end = start + 1;
    while (end < count && labels[byLabel[end]] == labels[byLabel[start]]) ++end;
    if (end - start > 1) {
      std::string message = "the label ";
      appendQuotedLabelValue(message, labels[byLabel[start]]);
      message += " fits more than one file:";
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
        appendQuotedLabelValue(message, paths[byLabel[k]]);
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
