#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace watch {


// Labels of series, sorted, as the states keep them.
class LabelSet {
 public:
  // Sorted and distinct, for lookups in O(log n).
  void assign(std::vector<std::string> labels);
  bool contains(std::string_view label) const;
  const std::vector<std::string>& labels() const { return labels_; }

 private:
  std::vector<std::string> labels_;
};

// The file's text: one label a line, "\" written "\\" and a line feed "\n".
// A label of a series that read 0 is the line; one whose names were logged
// as cut or escaped follows "\i", which starts no label.
void appendStateLine(std::string& text, std::string_view label);
void appendNotedStateLine(std::string& text, std::string_view label);
[[nodiscard]] bool parseStates(std::string_view text, LabelSet& unreadable, LabelSet& noted);

struct LoadedStates {
  // Both empty when there were none or they could not be read.
  LabelSet states;  // the series that read 0 in the last published run
  LabelSet noted;   // the readable series whose names were logged
  std::string error;  // one line when they could not be read, though they exist
};

// Reads the states kept in the run directory `directory` (its path is
// `name`, for messages); a missing file is a first run.
[[nodiscard]] LoadedStates loadStates(int directory, std::string_view name);

// Replaces the states file atomically with `text`; one line when it fails.
[[nodiscard]] std::string saveStates(int directory, std::string_view name, std::string_view text);

}  // namespace watch
