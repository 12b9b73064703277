#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "watch/string_list.h"

// Labels were file names once, and the longest is still the longest name.
inline constexpr size_t kMaxLabelBytes = 255;
// Deeper than any path can be.
inline constexpr uint32_t kMaxMinElements = 4096;

struct Labelling {
  StringList labels;  // one per path (or series), in their order, all distinct
  // The lines that say which labels were shortened or numbered, without the
  // program's prefix.
  std::vector<std::string> messages;
};

// Labels each of `paths` (normalised and distinct) with the shortest tail of
// at least `minElements` path elements that no other path ends with (the
// whole path when it is itself a tail of another), its elements joined by
// ':'. The labels depend on the set of paths, not on their order.
[[nodiscard]] Labelling labelPaths(std::span<const std::string_view> paths, uint32_t minElements);

// What a file publishes under: itself, or each certificate it holds.
struct SeriesName {
  uint32_t file;            // the index of its file's path
  std::string_view suffix;  // after the file's label: "" for the file itself, else ":" and more
  std::string_view detail;  // names it within its file for people: "" for the file itself
};

// Labels each series with its file's label (as labelPaths makes it, before
// shortening and numbering) and its suffix; then shortens and numbers the
// series labels as labelPaths does the file labels, series of one file
// numbered in their order.
[[nodiscard]] Labelling labelSeries(std::span<const std::string_view> paths, uint32_t minElements,
                                    std::span<const SeriesName> series);

// How messages name a series: its file's path quoted, then its detail in
// brackets when it has one: "/etc/kubernetes/admin.conf" (user "admin").
void appendSeriesName(std::string& out, std::string_view path, std::string_view detail);
