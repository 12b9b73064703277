#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "watch/log_line.h"
#include "watch/string_list.h"

namespace watch {

// Labels were file names once, and the longest is still the longest name.
inline constexpr size_t kMaxLabelBytes = 255;
// A label over kMaxLabelBytes is decided by its last kMaxLabelBytes + 1
// bytes alone (its last elements that fit, or its last bytes).
inline constexpr size_t kDecidingLabelBytes = kMaxLabelBytes + 1;
// Deeper than any path can be.
inline constexpr uint32_t kMaxMinElements = 4096;

// What files publish under: each file itself, or each certificate it holds.
// A series names its file by the index of the file's path, a suffix that
// follows the file's label ("" for the file itself, else ":" and more) and a
// detail that names it within its file for people ("" for the file itself).
// A suffix is kept to the bytes that can decide a label and a detail to what
// a line can show, so that a name of any length costs no more than that.
class SeriesNames {
 public:
  void add(uint32_t file, std::string_view suffix, std::string_view detail) {
    files_.push_back(file);
    if (suffix.empty() && detail.empty()) {
      named_.push_back(0);
      return;
    }
    if (suffix.size() > kDecidingLabelBytes) suffix.remove_prefix(suffix.size() - kDecidingLabelBytes);
    detail = leadingBytes(detail, kMaxLogLineBytes);
    suffixes_.push(suffix);
    details_.push(detail);
    suffixed_ = suffixed_ || !suffix.empty();
    named_.push_back(static_cast<uint32_t>(suffixes_.size()));
  }
  size_t size() const { return files_.size(); }
  uint32_t file(size_t index) const { return files_[index]; }
  std::string_view suffix(size_t index) const { return named_[index] == 0 ? "" : suffixes_[named_[index] - 1]; }
  std::string_view detail(size_t index) const { return named_[index] == 0 ? "" : details_[named_[index] - 1]; }
  // Whether a series adds to its file's label.
  bool hasSuffixes() const { return suffixed_; }

 private:
  std::vector<uint32_t> files_;
  std::vector<uint32_t> named_;  // 0 for a whole file, else 1 + the index in suffixes_ and details_
  StringList suffixes_;
  StringList details_;
  bool suffixed_ = false;
};

// The labels of a run's series. A label is derived when asked for: its
// file's path from where its label starts, '/' read as ':', then the
// series' suffix; only labels that had to be shortened, guarded or numbered
// are kept whole. It reads the paths and the series it was made from, which
// must outlive it.
class Labelling {
 public:
  size_t size() const { return count_; }
  void appendLabel(std::string& out, size_t index) const;
  std::string label(size_t index) const {
    std::string text;
    appendLabel(text, index);
    return text;
  }
  // The lines that say which labels were shortened or numbered, without the
  // program's prefix.
  const std::vector<std::string>& messages() const { return messages_; }

 private:
  friend Labelling labelPaths(const StringList& paths, uint32_t minElements);
  friend Labelling labelSeries(const StringList& paths, uint32_t minElements, const SeriesNames& series);
  static Labelling build(const StringList& paths, uint32_t minElements, const SeriesNames* series);
  // Series `index`'s file, suffix and detail, also when each file is one series.
  size_t fileOf(size_t index) const { return series_ != nullptr ? series_->file(index) : index; }
  std::string_view suffixOf(size_t index) const { return series_ != nullptr ? series_->suffix(index) : ""; }
  std::string_view detailOf(size_t index) const { return series_ != nullptr ? series_->detail(index) : ""; }
  // Numbers the labels that are still equal and says so.
  void numberSharedLabels();

  const StringList* paths_ = nullptr;
  const SeriesNames* series_ = nullptr;  // null: one series a file, each the file itself
  size_t count_ = 0;
  // Where file `file`'s label starts in its path.
  size_t startOf(size_t file) const { return starts_.empty() ? commonStart_ : starts_[file]; }

  // For each file, where its label starts in its path; empty when that is
  // commonStart_ for all.
  std::vector<uint32_t> starts_;
  uint32_t commonStart_ = 0;
  bool oneElementEach_ = true;                          // whether no file's label has a '/' to read as ':'
  std::vector<std::pair<uint32_t, std::string>> kept_;  // (series, label) of labels kept whole, by series
  std::vector<std::string> messages_;
};

// Labels each of `paths` (normalised and distinct) with the shortest tail of
// at least `minElements` path elements that no other path ends with (the
// whole path when it is itself a tail of another), its elements joined by
// ':'. The labels depend on the set of paths, not on their order.
[[nodiscard]] Labelling labelPaths(const StringList& paths, uint32_t minElements);

// Labels each series with its file's label (as labelPaths makes it, before
// shortening and numbering) and its suffix; then shortens and numbers the
// series labels as labelPaths does the file labels, series of one file
// numbered in their order.
[[nodiscard]] Labelling labelSeries(const StringList& paths, uint32_t minElements, const SeriesNames& series);

// How messages name a series: its file's path quoted, then its detail in
// brackets when it has one: "/etc/kubernetes/admin.conf" (user "admin").
void appendSeriesName(std::string& out, std::string_view path, std::string_view detail);

}  // namespace watch
