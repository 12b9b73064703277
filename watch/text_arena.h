#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace watch {

// Texts kept one after another in blocks that never move: keeping one more
// copies none of those kept before, as a growing string would each time it
// doubles, and a view of a kept text stays valid as long as the arena.
class TextArena {
 public:
  std::string_view keep(std::string_view text) {
    if (text.empty()) return {};
    if (room_ < text.size()) {
      // A text longer than a block has a block of its own.
      const size_t bytes = std::max(kBlockBytes, text.size());
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(bytes));
      next_ = blocks_.back().get();
      room_ = bytes;
    }
    const std::string_view kept(next_, text.size());
    std::memcpy(next_, text.data(), text.size());
    next_ += text.size();
    room_ -= text.size();
    return kept;
  }

 private:
  static constexpr size_t kBlockBytes = size_t{64} << 10;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;  // where the next text goes in the last block
  size_t room_ = 0;       // what is left of it
};

}  // namespace watch
