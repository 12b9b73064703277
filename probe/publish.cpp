#include "probe/publish.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "posix/posix.h"

namespace probe {

namespace {

constexpr std::string_view kTemporarySuffix = ".tmp";

// lstat, not stat: a symbolic link to a directory is replaced like any link.
[[nodiscard]] bool isDirectory(const char* path) {
  struct stat status;
  return posix::retryOnInterrupt([&] { return lstat(path, &status); }) == 0 && S_ISDIR(status.st_mode);
}

// An open that fails with one of these errors met something other than a
// regular file: a symbolic link (refused by O_NOFOLLOW), a directory, a FIFO
// with no reader or a socket. Only the failure path looks.
[[gnu::cold]] PublishResult classifyOpenFailure(const char* temporary, int error) {
  struct stat status;
  if ((error == ELOOP || error == EISDIR || error == ENXIO) && lstat(temporary, &status) == 0 &&
      !S_ISREG(status.st_mode)) {
    return {PublishStep::kTemporaryNotRegular, error};
  }
  return {PublishStep::kOpenTemporary, error};
}

}  // namespace

TextfilePublication::~TextfilePublication() {
  // Linux releases the descriptor even when close reports EINTR, so never retry.
  if (fd_ >= 0) close(fd_);
}

PublishResult TextfilePublication::open(std::string_view output) {
  output_.assign(output);
  temporary_ = output_ + std::string(kTemporarySuffix);

  // O_NOFOLLOW: the temporary's name is predictable, so a symbolic link planted
  // there must not make this (often privileged) process truncate and write the
  // file it points to. O_NONBLOCK: a FIFO planted there must not make the run
  // wait for a reader; with none the open fails, and with one fstat refuses it.
  const int fd = posix::retryOnInterrupt([&] {
    return openat(AT_FDCWD, temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                  0644);
  });
  if (fd < 0) return classifyOpenFailure(temporary_.c_str(), errno);
  fd_ = fd;

  // Only a regular file can be renamed over the textfile for the collector to
  // read; anything else (a FIFO with a reader, a device) gets no byte.
  struct stat status;
  if (fstat(fd, &status) != 0) return {PublishStep::kOpenTemporary, errno};
  if (!S_ISREG(status.st_mode)) return {PublishStep::kTemporaryNotRegular, 0};
  return {};
}

PublishResult TextfilePublication::append(std::string_view text) {
  if (const int error = posix::writeAll(fd_, text); error != 0) return {PublishStep::kWrite, error};
  return {};
}

PublishResult TextfilePublication::finish() {
  const bool closed = close(fd_) == 0;
  fd_ = -1;
  if (!closed) return {PublishStep::kClose, errno};

  if (isDirectory(output_.c_str())) return {PublishStep::kOutputIsDirectory, 0};

  if (posix::retryOnInterrupt([&] { return renameat(AT_FDCWD, temporary_.c_str(), AT_FDCWD, output_.c_str()); }) != 0) {
    return {PublishStep::kRename, errno};
  }
  return {};
}

PublishResult publishTextfile(std::string_view result, std::string_view output) {
  TextfilePublication publication;
  PublishResult step = publication.open(output);
  if (step) step = publication.append(result);
  if (!step) return step;
  return publication.finish();
}

}  // namespace probe
