#pragma once

// The reading layer (namespace reading): a file's bytes read into memory,
// bounded in size and in how long a run waits for them, and the buffer that
// holds them. It uses no other layer, and posix/ for its system calls.

#include <cstddef>
#include <cstdint>

struct stat;

#include "inspection/reading/byte_buffer.h"
#include "inspection/reading/close_batch.h"

namespace reading {

// Files larger than this are treated as unreadable, so that a path naming an
// endless stream (/dev/zero, a pipe that keeps writing) cannot hang the probe,
// and so that a run's memory stays within the shipped limits: the largest CA
// bundles are well under 1 MiB.
inline constexpr size_t kMaxCertificateFileBytes = size_t{16} << 20;

// How long a whole run may wait, all files together, for data from files that
// are not regular files (a FIFO, a terminal, a device): a writer that keeps
// such a file open without writing or closing it must not stall the run.
inline constexpr int kNonRegularWaitMilliseconds = 2000;

// A run's deadline for those waits on CLOCK_MONOTONIC, set at its first wait.
struct WaitDeadline {
  bool started = false;
  int64_t nanoseconds = 0;
};

// Why a file could not be read.
enum class ReadFailure : uint8_t {
  kNone,
  kOpen,      // the open failed; `error` says why
  kRead,      // a read failed (a directory, an I/O error); `error` says why
  kTooLarge,  // more than kMaxCertificateFileBytes
  kTimedOut,  // not a regular file, and the run's wait ran out before its end
};

struct [[nodiscard]] ReadResult {
  ReadFailure failure = ReadFailure::kNone;
  int error = 0;  // the errno of the failed call, 0 for kNone, kTooLarge and kTimedOut

  explicit operator bool() const { return failure == ReadFailure::kNone; }
};

// Reads the whole file at `path` into `data`. Fails on any open or read error,
// on files over kMaxCertificateFileBytes, and on a file that has no data ready
// once `deadline` has passed; `data` is then unspecified. A regular file never
// waits and never touches `deadline`. The file's descriptor is handed to
// `closing`, which also frees those it holds when the open finds none free.
ReadResult readWholeFile(const char* path, ByteBuffer& data, WaitDeadline& deadline, CloseBatch& closing);
// The same for `path` relative to the directory open at `directory` (or
// AT_FDCWD), so that a file of a listed folder is not found by its whole path.
ReadResult readWholeFileAt(int directory, const char* path, ByteBuffer& data, WaitDeadline& deadline,
                           CloseBatch& closing);

// A first look at a large regular file, in steps, before it is read whole:
// a file that its start is enough to refuse then costs the memory of one
// step and not of the whole file.
class Preview {
 public:
  static constexpr size_t kStop = SIZE_MAX;
  static constexpr size_t kAgain = SIZE_MAX - 1;

  // `text` is the file from the first byte that the steps before did not
  // take up to the last that has arrived, and `left` how many bytes its size
  // says come after it. Returns how many of its bytes are taken (the next
  // step starts after them), kStop to read no further, or kAgain to be shown
  // the file once more from its first byte (once: asked again, the preview
  // ends).
  virtual size_t look(std::string_view text, uint64_t left) = 0;

 protected:
  ~Preview() = default;
};

// The same, but a regular file larger than 2 MiB is first shown to
// `preview`, step by step. When the preview stops, the file is read no
// further and the read succeeds with `data` empty; otherwise the file is then
// read whole, from its start, as it is by then.
ReadResult readWholeFileAt(int directory, const char* path, ByteBuffer& data, WaitDeadline& deadline,
                           CloseBatch& closing, Preview& preview);

// The same, and the open file's fstat in `status`, so that what is known of
// the file is of the file read, not of whatever the path names later.
ReadResult readWholeFile(const char* path, ByteBuffer& data, WaitDeadline& deadline, CloseBatch& closing,
                         struct stat& status);

// The same read of `fd`, open for reading, which stays open.
ReadResult readWholeDescriptor(int fd, ByteBuffer& data, WaitDeadline& deadline);

}  // namespace reading
