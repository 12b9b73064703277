#include "inspection/byte_buffer.h"

#include <cstring>

void ByteBuffer::reserve(size_t capacity) {
  if (capacity <= capacity_) return;
  std::unique_ptr<char[]> bytes = std::make_unique_for_overwrite<char[]>(capacity);
  if (size_ != 0) std::memcpy(bytes.get(), bytes_.get(), size_);
  bytes_ = std::move(bytes);
  capacity_ = capacity;
}
