#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

// A growable byte buffer whose new room is left uninitialised. A file is read
// straight over that room, so zero-filling it first, as std::string does on
// resize, would touch every byte twice.
class ByteBuffer {
 public:
  char* data() { return bytes_.get(); }
  const char* data() const { return bytes_.get(); }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  std::string_view view() const { return {bytes_.get(), size_}; }

  // Makes room for at least `capacity` bytes, keeping the first size() bytes.
  void reserve(size_t capacity);
  // Sets the size to `size`, which must not exceed capacity(); bytes beyond
  // the old size are whatever was last written there.
  void setSize(size_t size) { size_ = size; }

 private:
  std::unique_ptr<char[]> bytes_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};
