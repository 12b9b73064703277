#include "inspection/reading/file_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "posix/posix.h"

namespace reading {

namespace {

constexpr size_t kLimit = kMaxCertificateFileBytes + 1;  // one byte more tells "too big"
// After a file larger than this the memory past it is given back, so that one
// large file does not keep the rest of the run large.
constexpr size_t kKeptResident = size_t{1} << 20;
constexpr size_t kFirstReadBytes = size_t{2} << 20;
constexpr int64_t kNanosecondsPerMillisecond = 1000000;
// A preview's steps reuse this much of the buffer's start, which stays in
// the processor's caches; a step keeps at most half of it for the next.
constexpr size_t kPreviewWindowBytes = size_t{256} << 10;

int64_t monotonicNanoseconds() {
  // Cannot fail for CLOCK_MONOTONIC.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 * kNanosecondsPerMillisecond + now.tv_nsec;
}

// Waits, after a read found nothing ready, until `fd` has data or its end,
// for no longer than the run has left. Once that is spent a file with
// nothing ready fails at once.
[[gnu::cold]] ReadResult awaitData(int fd, WaitDeadline& deadline) {
  if (!deadline.started) {
    deadline = {true, monotonicNanoseconds() + int64_t{kNonRegularWaitMilliseconds} * kNanosecondsPerMillisecond};
  }
  // Each wait, also one after a signal, is for what is left of the run's.
  const int got = posix::retryOnInterrupt([&] {
    const int64_t left = deadline.nanoseconds - monotonicNanoseconds();
    if (left <= 0) return 0;  // as a poll that timed out
    // Rounded up, so that a wait that times out has reached the deadline.
    const int milliseconds = static_cast<int>((left + kNanosecondsPerMillisecond - 1) / kNanosecondsPerMillisecond);
    pollfd ready = {fd, POLLIN, 0};
    return poll(&ready, 1, milliseconds);
  });
  if (got > 0) return {};
  if (got == 0) return {ReadFailure::kTimedOut, 0};
  return {ReadFailure::kRead, errno};
}

// Shows the file open at `fd`, `size` bytes long, to `preview` in steps
// through the window at the start of `data`, by pread, so that the file's
// offset stays at its start. True when the preview stopped. A read that
// fails or ends early, or text that the preview keeps for more than half the
// window, ends the preview and leaves the file to the whole read; so does a
// second look that asks for a third. Kept out of readAll, whose small files
// then pay no instruction for it.
[[gnu::noinline]] bool previewStops(int fd, uint64_t size, ByteBuffer& data, Preview& preview) {
  size_t kept = 0;
  uint64_t offset = 0;
  bool again = false;
  while (offset < size) {
    const ssize_t got = posix::retryOnInterrupt(
        [&] { return pread(fd, data.data() + kept, kPreviewWindowBytes - kept, static_cast<off_t>(offset)); });
    if (got <= 0) return false;
    offset += static_cast<uint64_t>(got);
    const size_t arrived = kept + static_cast<size_t>(got);
    data.setSize(arrived);
    const size_t taken = preview.look(data.view(), offset < size ? size - offset : 0);
    if (taken == Preview::kStop) return true;
    if (taken == Preview::kAgain) {
      if (again) return false;
      again = true;
      kept = 0;
      offset = 0;
      continue;
    }
    kept = arrived - taken;
    if (kept > kPreviewWindowBytes / 2) return false;
    std::memmove(data.data(), data.data() + taken, kept);
  }
  return false;
}

ReadResult readAll(int fd, ByteBuffer& data, WaitDeadline& deadline, Preview* preview) {
  // Reserved once for the largest file; a read faults in only what it fills.
  if (!data.reserve(kLimit)) return {ReadFailure::kRead, ENOMEM};
  data.release(kKeptResident);
  // A regular file's size says when the bytes in hand are all of it, so that
  // a certificate file takes one read and no second one to see its end. The
  // size is only a hint: a file that grows while read, or one whose size is
  // 0 (in /proc) or wrong (in /sys, on some network file systems), is still
  // read to its end.
  struct stat status;
  const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  const auto size = regular ? static_cast<uint64_t>(status.st_size) : uint64_t{0};
  size_t total = 0;
  ReadResult result;
  // The first read asks for up to 2 MiB: every certificate file comes in one
  // read. A larger file is read into huge pages past its first 2 MiB, which
  // costs far fewer page faults (or, in some virtual machines, shadow page
  // faults on the first look at each page) than small ones.
  size_t room = kFirstReadBytes;
  if (size > kMaxCertificateFileBytes) {
    result = {ReadFailure::kTooLarge, 0};
  } else if (size > kFirstReadBytes) {
    if (preview != nullptr && previewStops(fd, size, data, *preview)) {
      data.setSize(0);
      return {};
    }
    room = kLimit;
    data.useHugePagesUntil(static_cast<size_t>(size));
  }
  while (result) {
    const ssize_t got = posix::retryOnInterrupt([&] { return read(fd, data.data() + total, room - total); });
    if (got > 0) {
      total += static_cast<size_t>(got);
      if (total < room) {
        if (total == size) break;  // a regular file's whole size, with room for more: its end
        continue;
      }
      if (room == kLimit) {
        result = {ReadFailure::kTooLarge, 0};
        break;
      }
      room = kLimit;
      continue;
    }
    if (got == 0) break;
    // Only a FIFO, a terminal or a device can have nothing ready yet.
    if (errno == EAGAIN) {
      result = awaitData(fd, deadline);
      continue;
    }
    result = {ReadFailure::kRead, errno};
  }
  // Also on failure, so that the pages filled are given back later.
  data.setSize(total);
  return result;
}

ReadResult openAndRead(int directory, const char* path, ByteBuffer& data, WaitDeadline& deadline,
                       CloseBatch& closing, struct stat* status, Preview* preview) {
  // O_NONBLOCK: opening a FIFO that no process writes to would otherwise block
  // for ever; without a writer it reads as empty. It stays non-blocking, so
  // that a FIFO or terminal with an idle writer is waited for only as long as
  // the run allows. O_NOCTTY: a terminal opened by a process that has none,
  // such as a service, would otherwise become its controlling terminal, whose
  // hang-up would end the process.
  const int fd = closing.open([&] {
    return posix::retryOnInterrupt(
        [&] { return openat(directory, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY); });
  });
  if (fd < 0) return {ReadFailure::kOpen, errno};
  if (status != nullptr && fstat(fd, status) != 0) {
    const int error = errno;
    closing.close(fd);
    return {ReadFailure::kRead, error};
  }
  ReadResult result = readAll(fd, data, deadline, preview);
  closing.close(fd);
  return result;
}

}  // namespace

ReadResult readWholeFileAt(int directory, const char* path, ByteBuffer& data, WaitDeadline& deadline,
                           CloseBatch& closing) {
  return openAndRead(directory, path, data, deadline, closing, nullptr, nullptr);
}

ReadResult readWholeFileAt(int directory, const char* path, ByteBuffer& data, WaitDeadline& deadline,
                           CloseBatch& closing, Preview& preview) {
  return openAndRead(directory, path, data, deadline, closing, nullptr, &preview);
}

ReadResult readWholeFile(const char* path, ByteBuffer& data, WaitDeadline& deadline, CloseBatch& closing) {
  return openAndRead(AT_FDCWD, path, data, deadline, closing, nullptr, nullptr);
}

ReadResult readWholeFile(const char* path, ByteBuffer& data, WaitDeadline& deadline, CloseBatch& closing,
                         struct stat& status) {
  return openAndRead(AT_FDCWD, path, data, deadline, closing, &status, nullptr);
}

ReadResult readWholeDescriptor(int fd, ByteBuffer& data, WaitDeadline& deadline) {
  return readAll(fd, data, deadline, nullptr);
}

}  // namespace reading
