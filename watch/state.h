#pragma once

#include <cstddef>
#include <cstdint>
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

// A run keeps no more warnings than this (4.5 MiB of states), so that the
// file stays bounded; one past it is logged on every run it comes up in.
inline constexpr size_t kMaxKeptWarnings = size_t{1} << 18;

// The warnings that repeat each run (a label shortened, a budget reached,
// another textfile of ours beside the textfile), each kept as a hash of its
// line: a run logs those the last run did not, new ones and changed ones,
// and keeps what it warned of for the next.
class Warnings {
 public:
  explicit Warnings(std::vector<uint64_t> last);
  // Whether to log `line`; kept either way.
  [[nodiscard]] bool fresh(std::string_view line);
  // The states' section of the warnings kept, after the labels.
  void appendStates(std::string& text) const;

 private:
  std::vector<uint64_t> last_;  // sorted
  std::vector<uint64_t> now_;
};

// The file's text: one label a line, "\" written "\\" and a line feed "\n".
// A label of a series that read 0 is the line; one whose names were logged
// as cut or escaped follows "\i", which starts no label. Then, when any were
// warned of, an empty line (no label is empty, and the version before read
// it as one that never matches) and a hash a line, 16 hexadecimal digits,
// which that version reads as labels that never match either. States written
// by it hold no warnings: after an upgrade each is logged once more.
void appendStateLine(std::string& text, std::string_view label);
void appendNotedStateLine(std::string& text, std::string_view label);
[[nodiscard]] bool parseStates(std::string_view text, LabelSet& unreadable, LabelSet& noted,
                               std::vector<uint64_t>& warned);

struct LoadedStates {
  // All empty when there were none or they could not be read.
  LabelSet states;               // the series that read 0 in the last published run
  LabelSet noted;                // the readable series whose names were logged
  std::vector<uint64_t> warned;  // the hashes of the warnings logged, sorted
  std::string error;             // one line when they could not be read, though they exist
};

// Reads the states kept in the run directory `directory` (its path is
// `name`, for messages); a missing file is a first run.
[[nodiscard]] LoadedStates loadStates(int directory, std::string_view name);

// Replaces the states file atomically with `text`; one line when it fails.
[[nodiscard]] std::string saveStates(int directory, std::string_view name, std::string_view text);

}  // namespace watch
