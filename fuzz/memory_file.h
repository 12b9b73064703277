#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.h"

// An anonymous in-memory file, reachable by path through /proc, so that the
// file reading path runs on fuzzer bytes without touching a disk.
class MemoryFile {
 public:
  MemoryFile() : fd_(memfd_create("certificate", MFD_CLOEXEC)) {
    FUZZ_CHECK(fd_ >= 0);
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~MemoryFile() { close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // Replaces the contents with `size` bytes at `data`.
  void assign(const void* data, size_t size) {
    FUZZ_CHECK(ftruncate(fd_, 0) == 0);
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
      ssize_t written = pwrite(fd_, bytes + done, size - done, static_cast<off_t>(done));
      FUZZ_CHECK(written > 0);
      done += static_cast<size_t>(written);
    }
  }

  const char* path() const { return path_.c_str(); }

 private:
  int fd_;
  std::string path_;
};
