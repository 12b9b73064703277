#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace watch {

// Many texts kept one after another in blocks that never move: keeping one
// more copies none of those kept before, as a growing string would each time
// it doubles. A text is found by its index, from where it ends: its block and
// the end within it, eight bytes a text, as in one string. A text starts
// where the one before it ends, or at its block's start when it begins one.
class TextArena {
 public:
  size_t size() const { return ends_.size(); }
  void push(std::string_view text) {
    char* const at = room(text.size());
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    keep(text.size());
  }
  // Where a text of at most `bytes` may be written in place, to be kept by
  // keep() or left to the next; a text is then never copied to be kept.
  char* room(size_t bytes) {
    if (blocks_.empty() || room_ < bytes) {
      // A text longer than a block has a block of its own.
      const size_t size = std::max(kBlockBytes, bytes);
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
      used_ = 0;
      room_ = size;
    }
    return blocks_.back().get() + used_;
  }
  // Keeps the `size` bytes written at room() as the next text.
  void keep(size_t size) {
    used_ += size;
    room_ -= size;
    ends_.push_back(uint64_t{blocks_.size() - 1} << kOffsetBits | used_);
  }
  std::string_view operator[](size_t index) const {
    const uint64_t end = ends_[index];
    const uint64_t block = end >> kOffsetBits;
    const uint64_t start =
        index > 0 && ends_[index - 1] >> kOffsetBits == block ? ends_[index - 1] & kOffsetMask : 0;
    return {blocks_[block].get() + start, (end & kOffsetMask) - start};
  }

 private:
  // Blocks large enough to be mapped apart from the heap, whose pages count
  // only once written. A text's end in its block fits in kOffsetBits: the
  // texts kept are labels of a bounded length.
  static constexpr size_t kBlockBytes = size_t{256} << 10;
  static constexpr int kOffsetBits = 32;
  static constexpr uint64_t kOffsetMask = (uint64_t{1} << kOffsetBits) - 1;
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t used_ = 0;  // of the last block
  size_t room_ = 0;  // left in it
  std::vector<uint64_t> ends_;
};

}  // namespace watch
