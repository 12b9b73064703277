#include "inspection/reading/byte_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace reading {

namespace {

constexpr size_t kHugePageBytes = size_t{2} << 20;

size_t roundUp(size_t size, size_t unit) { return (size + unit - 1) / unit * unit; }

size_t roundUpToPage(size_t size) { return roundUp(size, static_cast<size_t>(sysconf(_SC_PAGESIZE))); }

}  // namespace

ByteBuffer::~ByteBuffer() {
  if (mapping_ != nullptr) munmap(mapping_, mappingSize_);
}

bool ByteBuffer::grow(size_t capacity) {
  capacity = roundUpToPage(capacity);
  // One huge page more, so that the buffer can start on a huge page boundary.
  const size_t mappingSize = capacity + kHugePageBytes;
  void* mapped = mmap(nullptr, mappingSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED) return false;
  char* bytes = reinterpret_cast<char*>(roundUp(reinterpret_cast<uintptr_t>(mapped), kHugePageBytes));
  // A huge page would make a small file cost 2 MiB of memory; they are asked
  // for only where a large file is known to fill them.
  madvise(bytes, capacity, MADV_NOHUGEPAGE);
  if (size_ != 0) std::memcpy(bytes, bytes_, size_);
  if (mapping_ != nullptr) munmap(mapping_, mappingSize_);
  mapping_ = mapped;
  mappingSize_ = mappingSize;
  bytes_ = bytes;
  capacity_ = capacity;
  touched_ = size_;
  hugeUntil_ = 0;
  return true;
}

void ByteBuffer::useHugePagesUntil(size_t end) {
  end = end / kHugePageBytes * kHugePageBytes;
  if (end > capacity_) end = capacity_ / kHugePageBytes * kHugePageBytes;
  if (end <= hugeUntil_ || end <= kHugePageBytes) return;
  const size_t from = hugeUntil_ > kHugePageBytes ? hugeUntil_ : kHugePageBytes;
  madvise(bytes_ + from, end - from, MADV_HUGEPAGE);
  hugeUntil_ = end;
}

void ByteBuffer::releasePast(size_t keep) {
  keep = roundUpToPage(keep);
  if (touched_ <= keep) return;
  size_t end = roundUpToPage(touched_);
  // A huge page partly used is given back whole.
  if (end < hugeUntil_) end = roundUp(end, kHugePageBytes);
  madvise(bytes_ + keep, end - keep, MADV_DONTNEED);
  touched_ = keep;
}

}  // namespace reading
