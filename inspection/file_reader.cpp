#include "inspection/file_reader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace {

constexpr size_t kLimit = kMaxCertificateFileBytes + 1;  // one byte more tells "too big"
constexpr size_t kFirstChunk = size_t{64} << 10;

bool readAll(int fd, ByteBuffer& data) {
  struct stat st;
  size_t capacity = kFirstChunk;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0) {
    // Room for one byte more than the size, so that the read that meets the
    // end has somewhere to look.
    capacity = std::min(static_cast<size_t>(st.st_size), kMaxCertificateFileBytes) + 1;
  } else {
    // Only the open had to be non-blocking; a pipe with a writer is read whole.
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) return false;
  }
  data.setSize(0);
  data.reserve(capacity);
  size_t total = 0;
  for (;;) {
    size_t room = std::min(data.capacity(), kLimit);
    if (total == room) {
      if (total == kLimit) return false;
      data.setSize(total);
      data.reserve(std::min(total * 2, kLimit));
      room = std::min(data.capacity(), kLimit);
    }
    ssize_t got = read(fd, data.data() + total, room - total);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) break;
    total += static_cast<size_t>(got);
  }
  data.setSize(total);
  return true;
}

}  // namespace

bool readWholeFile(const char* path, ByteBuffer& data) {
  // O_NONBLOCK: opening a FIFO that no process writes to would otherwise block
  // for ever; without a writer it now reads as empty.
  int fd;
  do {
    fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  bool ok = readAll(fd, data);
  // The bytes are already in memory: a failing close of a descriptor that was
  // only read from says nothing about them, and Linux frees it even then.
  close(fd);
  return ok;
}
