#include "inspection/file_reader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kLimit = kMaxCertificateFileBytes + 1;  // one byte more tells "too big"
// After a file larger than this the memory past it is given back, so that one
// large file does not keep the rest of the run large.
constexpr size_t kKeptResident = size_t{1} << 20;
constexpr size_t kFirstReadBytes = size_t{2} << 20;

ReadResult readAll(int fd, ByteBuffer& data) {
  // Reserved once for the largest file; a read faults in only what it fills.
  if (!data.reserve(kLimit)) return {ReadFailure::kRead, ENOMEM};
  data.release(kKeptResident);
  size_t total = 0;
  // The first read asks for up to 2 MiB: every certificate file comes in one
  // read and its end in the next, as many calls as the file needs and no
  // fstat to size a buffer. A file that fills it is large: its size tells
  // whether it is over the cap, and lets huge pages take the rest, which
  // costs far fewer page faults (or, in some virtual machines, shadow page
  // faults on the first look at each page) than small ones.
  size_t room = kFirstReadBytes;
  bool blocking = false;
  ReadResult result;
  for (;;) {
    ssize_t got = read(fd, data.data() + total, room - total);
    if (got > 0) {
      total += static_cast<size_t>(got);
      if (total < room) continue;
      if (room == kLimit) {
        result = {ReadFailure::kTooLarge, 0};
        break;
      }
      room = kLimit;
      struct stat status;
      if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        if (static_cast<uint64_t>(status.st_size) > kMaxCertificateFileBytes) {
          result = {ReadFailure::kTooLarge, 0};
          break;
        }
        data.useHugePagesUntil(static_cast<size_t>(status.st_size));
      }
      continue;
    }
    if (got == 0) break;
    if (errno == EINTR) continue;
    // Only the open had to be non-blocking; a pipe with a writer, or a
    // terminal, is read whole.
    if (errno == EAGAIN && !blocking) {
      int flags = fcntl(fd, F_GETFL);
      blocking = flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
      if (blocking) continue;
    }
    result = {ReadFailure::kRead, errno};
    break;
  }
  // Also on failure, so that the pages filled are given back later.
  data.setSize(total);
  return result;
}

}  // namespace

ReadResult readWholeFile(const char* path, ByteBuffer& data) {
  // O_NONBLOCK: opening a FIFO that no process writes to would otherwise block
  // for ever; without a writer it now reads as empty.
  int fd;
  do {
    fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {ReadFailure::kOpen, errno};
  ReadResult result = readAll(fd, data);
  // The bytes are already in memory: a failing close of a descriptor that was
  // only read from says nothing about them, and Linux frees it even then.
  close(fd);
  return result;
}
