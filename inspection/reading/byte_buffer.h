#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace reading {

// A byte buffer held in its own anonymous mapping. Its capacity is reserved
// as address space only: a page takes memory when it is first written, so a
// file is read straight into the buffer, nothing is zero-filled first and
// nothing is copied as it grows. The mapping is reserved once for the largest
// file a run may read and handed from file to file; it starts on a huge page
// boundary.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  ~ByteBuffer();
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  char* data() { return bytes_; }
  const char* data() const { return bytes_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  std::string_view view() const { return {bytes_, size_}; }
  std::span<char> span() { return {bytes_, size_}; }

  // Makes room for at least `capacity` bytes, keeping the first size() bytes.
  // Fails only when the address space cannot be had.
  [[nodiscard]] bool reserve(size_t capacity) { return capacity <= capacity_ || grow(capacity); }
  // Sets the size to `size`, which must not exceed capacity(); bytes beyond
  // the old size are whatever was last written there.
  void setSize(size_t size) {
    size_ = size;
    if (size > touched_) touched_ = size;
  }
  // Up to `size` bytes of the room after the data, for scratch use; it lasts
  // until the size is next set.
  std::span<uint8_t> spare(size_t size) {
    size_t room = capacity_ - size_ < size ? capacity_ - size_ : size;
    if (size_ + room > touched_) touched_ = size_ + room;
    return {reinterpret_cast<uint8_t*>(bytes_ + size_), room};
  }
  // Lets the whole huge pages (2 MiB) below `end` past the first one be
  // backed by huge pages: for a file known to fill them, far fewer faults.
  // Small pages stay everywhere else, so that no byte past a file's end takes
  // memory. The first huge page always stays small, for small files.
  void useHugePagesUntil(size_t end);
  // Gives back to the system the memory of every page past the first `keep`
  // bytes, as far as sizes set so far reached; they read as zero afterwards.
  void release(size_t keep) {
    if (touched_ > keep) releasePast(keep);
  }

 private:
  [[nodiscard]] bool grow(size_t capacity);
  void releasePast(size_t keep);

  void* mapping_ = nullptr;
  size_t mappingSize_ = 0;
  size_t hugeUntil_ = 0;
  char* bytes_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  size_t touched_ = 0;
};

}  // namespace reading
