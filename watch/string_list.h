#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace watch {

// Many strings kept in one buffer, each followed by a NUL: a run over many
// files then allocates for the list, not once per path or label.
class StringList {
 public:
  StringList() = default;
  // A list moved from is empty.
  StringList(StringList&& other) noexcept { *this = std::move(other); }
  StringList& operator=(StringList&& other) noexcept {
    if (this == &other) return *this;
    text_ = std::move(other.text_);
    used_ = std::exchange(other.used_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    starts_ = std::exchange(other.starts_, {0});
    return *this;
  }

  void reserve(size_t count, size_t bytes) {
    starts_.reserve(count + 1);
    if (bytes > capacity_) growTo(bytes);
  }
  // Room for `count` more strings of `bytes` in all: exactly, when the list
  // is filled at once; else at least twice the room it had, so that many
  // small additions do not copy the list each time.
  void reserveMore(size_t count, size_t bytes) {
    const size_t text = used_ + bytes + count;
    if (text > capacity_) growTo(std::max(text, 2 * capacity_));
    const size_t starts = starts_.size() + count;
    if (starts > starts_.capacity()) starts_.reserve(std::max(starts, 2 * starts_.capacity()));
  }
  void push(std::string_view text) { push(text, {}); }
  // Pushes `head` and `tail` joined as one string, copied once into place.
  void push(std::string_view head, std::string_view tail) {
    const size_t size = head.size() + tail.size();
    if (capacity_ - used_ <= size) growTo(std::max(used_ + size + 1, std::max(2 * capacity_, kFirstBytes)));
    char* const at = text_.get() + used_;
    if (!head.empty()) std::memcpy(at, head.data(), head.size());
    if (!tail.empty()) std::memcpy(at + head.size(), tail.data(), tail.size());
    at[size] = '\0';
    used_ += size + 1;
    starts_.push_back(static_cast<uint32_t>(used_));
  }
  size_t size() const { return starts_.size() - 1; }
  // The bytes of all strings, without their NULs.
  size_t bytes() const { return used_ - size(); }
  std::string_view operator[](size_t index) const {
    return {text_.get() + starts_[index], starts_[index + 1] - starts_[index] - 1};
  }
  // Valid until the next push.
  const char* cString(size_t index) const { return text_.get() + starts_[index]; }
  // Keeps only the strings at `indices`, which ascend, in their order.
  void keepOnly(std::span<const uint32_t> indices) {
    size_t kept = 0;  // the strings that stay where they are
    while (kept < indices.size() && indices[kept] == kept) ++kept;
    if (kept == indices.size()) {
      starts_.resize(kept + 1);
      used_ = starts_.back();
      return;
    }
    std::vector<uint32_t> starts(starts_.begin(), starts_.begin() + static_cast<std::ptrdiff_t>(kept + 1));
    starts.reserve(indices.size() + 1);
    for (uint32_t index : indices.subspan(kept)) {
      const uint32_t length = starts_[index + 1] - starts_[index];
      std::memmove(text_.get() + starts.back(), text_.get() + starts_[index], length);
      starts.push_back(starts.back() + length);
    }
    used_ = starts.back();
    starts_ = std::move(starts);
  }

 private:
  static constexpr size_t kFirstBytes = 64;

  // The text's storage is written in place, never filled first.
  void growTo(size_t capacity) {
    std::unique_ptr<char[]> larger = std::make_unique_for_overwrite<char[]>(capacity);
    if (used_ != 0) std::memcpy(larger.get(), text_.get(), used_);
    text_ = std::move(larger);
    capacity_ = capacity;
  }

  std::unique_ptr<char[]> text_;
  size_t used_ = 0;
  size_t capacity_ = 0;
  // Where each string starts, and the end of the last: four bytes a string,
  // as no list the program keeps comes near 4 GiB.
  std::vector<uint32_t> starts_{0};
};

}  // namespace watch
