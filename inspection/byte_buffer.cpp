/*
 * Keeps the buffer's bytes in anonymous private mappings sized in whole pages: growing moves them
 * to a larger mapping, and releasing hands pages back while the address range stays reserved.
 */
#include "inspection/byte_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace {

size_t pageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

size_t roundUpToPage(size_t size) {
  const size_t page = pageSize();
  return (size + page - 1) / page * page;
}

}  // namespace

ByteBuffer::~ByteBuffer() {
  if (bytes_ != nullptr) munmap(bytes_, capacity_);
}

bool ByteBuffer::reserve(size_t capacity) {
  if (capacity <= capacity_) return true;
  capacity = roundUpToPage(capacity);
  // Mapped before the old pages go, so a failure leaves contents and capacity as they were.
  void* mapped = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED) return false;
  // A huge page would make a small file cost 2 MiB of memory.
  madvise(mapped, capacity, MADV_NOHUGEPAGE);
  char* bytes = static_cast<char*>(mapped);
  if (size_ != 0) std::memcpy(bytes, bytes_, size_);
  if (bytes_ != nullptr) munmap(bytes_, capacity_);
  bytes_ = bytes;
  capacity_ = capacity;
  touched_ = size_;
  return true;
}

void ByteBuffer::release(size_t keep) {
  keep = roundUpToPage(keep);
  if (touched_ <= keep) return;
  // With 4096-byte pages, keep 100 and touched_ 5000, this drops bytes 4096 to 8191.
  madvise(bytes_ + keep, roundUpToPage(touched_) - keep, MADV_DONTNEED);
  touched_ = keep;
}
