#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace watch {

// Many strings kept in one buffer, each followed by a NUL: a run over many
// files then allocates for the list, not once per path or label.
class StringList {
 public:
  void reserve(size_t count, size_t bytes) {
    starts_.reserve(count + 1);
    text_.reserve(bytes);
  }
  // Room for `count` more strings of `bytes` in all: exactly, when the list
  // is filled at once; else at least twice the room it had, so that many
  // small additions do not copy the list each time.
  void reserveMore(size_t count, size_t bytes) {
    const size_t text = text_.size() + bytes + count;
    if (text > text_.capacity()) text_.reserve(std::max(text, 2 * text_.capacity()));
    const size_t starts = starts_.size() + count;
    if (starts > starts_.capacity()) starts_.reserve(std::max(starts, 2 * starts_.capacity()));
  }
  void push(std::string_view text) {
    text_.append(text);
    text_.push_back('\0');
    starts_.push_back(text_.size());
  }
  // Pushes `head` and `tail` joined as one string.
  void push(std::string_view head, std::string_view tail) {
    text_.append(head);
    text_.append(tail);
    text_.push_back('\0');
    starts_.push_back(text_.size());
  }
  size_t size() const { return starts_.size() - 1; }
  // The bytes of all strings, without their NULs.
  size_t bytes() const { return text_.size() - size(); }
  std::string_view operator[](size_t index) const {
    return {text_.data() + starts_[index], starts_[index + 1] - starts_[index] - 1};
  }
  // Valid until the next push.
  const char* cString(size_t index) const { return text_.data() + starts_[index]; }
  // Keeps only the strings at `indices`, which ascend, in their order.
  void keepOnly(std::span<const uint32_t> indices) {
    size_t kept = 0;  // the strings that stay where they are
    while (kept < indices.size() && indices[kept] == kept) ++kept;
    if (kept == indices.size()) {
      starts_.resize(kept + 1);
      text_.resize(starts_.back());
      return;
    }
    std::vector<size_t> starts(starts_.begin(), starts_.begin() + static_cast<std::ptrdiff_t>(kept + 1));
    starts.reserve(indices.size() + 1);
    for (uint32_t index : indices.subspan(kept)) {
      const size_t length = starts_[index + 1] - starts_[index];
      std::memmove(text_.data() + starts.back(), text_.data() + starts_[index], length);
      starts.push_back(starts.back() + length);
    }
    text_.resize(starts.back());
    starts_ = std::move(starts);
  }

 private:
  std::string text_;
  std::vector<size_t> starts_{0};
};

}  // namespace watch
