#include "watch/run_directory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <cstring>

#include "metrics/quote.h"
#include "posix/posix.h"

namespace watch {

namespace {

std::string refusal(std::string_view before, std::string_view path, std::string_view after) {
  std::string line(before);
  metrics::appendQuotedLabelValue(line, path);
  line.append(after);
  return line;
}

// The error comes in by value: errno is read at the call, before building the strings can change
// it.
std::string refusal(std::string_view before, std::string_view path, int error) {
  return refusal(before, path, std::string(": ") + std::strerror(error));
}

int openDirectory(const char* path) {
  return posix::retryOnInterrupt([&] { return open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
}

// `path` without trailing "/" and "/." elements, which would make open follow
// a link at the last element that O_NOFOLLOW is there to refuse.
std::string withoutTrailingSlashes(std::string_view path) {
  for (;;) {
    if (path.size() > 1 && path.ends_with('/')) {
      path.remove_suffix(1);
    } else if (path.size() > 2 && path.ends_with("/.")) {
      path.remove_suffix(2);
    } else {
      return std::string(path);
    }
  }
}

bool isSymbolicLink(const char* path) {
  struct stat status;
  return lstat(path, &status) == 0 && S_ISLNK(status.st_mode);
}

// 0 once locked, else why not: EWOULDBLOCK when another kept the lock.
[[nodiscard]] int lockWithin(int fd, int milliseconds) {
  for (int waited = 0;; waited += kLockRetryMilliseconds) {
    if (posix::retryOnInterrupt([&] { return flock(fd, LOCK_EX | LOCK_NB); }) == 0) return 0;
    if (errno != EWOULDBLOCK) return errno;
    if (waited >= milliseconds) return EWOULDBLOCK;
    posix::sleepFor({0, kLockRetryMilliseconds * 1'000'000L});
  }
}

// Opens the lock file in `directory`, making it when missing: a file that
// only this user can open, so that no one else can take the lock.
[[nodiscard]] int openLock(int directory, std::string_view path, bool& readOnly, std::string& error) {
  const int fd = posix::retryOnInterrupt([&] {
    return openat(directory, kLockName, O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  });
  const std::string_view refused = " is not a file that only its owner can open";
  if (fd < 0) {
    readOnly = errno == EROFS;
    // A symbolic link (O_NOFOLLOW) or a directory (O_CREAT) at its name.
    error = errno == ELOOP || errno == EISDIR ? refusal("the lock in the run directory ", path, refused)
                                              : refusal("cannot open the lock in the run directory ", path, errno);
    return -1;
  }
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != geteuid() ||
      (status.st_mode & 077) != 0) {
    close(fd);
    error = refusal("the lock in the run directory ", path, refused);
    return -1;
  }
  return fd;
}

}  // namespace

RunDirectory openRunDirectory(std::string_view path) {
  RunDirectory result;
  const std::string name = withoutTrailingSlashes(path);
  int fd = openDirectory(name.c_str());
  if (fd < 0 && errno == ENOENT) {
    if (mkdir(name.c_str(), 0700) != 0 && errno != EEXIST) {
      result.error = refusal("cannot make the run directory ", path, errno);
      return result;
    }
    fd = openDirectory(name.c_str());
  }
  if (fd < 0) {
    const int error = errno;
    // O_NOFOLLOW with O_DIRECTORY reports a link as ENOTDIR; lstat only
    // picks the words.
    if (error == ELOOP || (error == ENOTDIR && isSymbolicLink(name.c_str()))) {
      result.error = refusal("the run directory ", path, " is a symbolic link");
    } else if (error == ENOTDIR) {
      result.error = refusal("the run directory ", path, " is not a directory");
    } else {
      result.error = refusal("cannot open the run directory ", path, error);
    }
    return result;
  }
  Descriptor directory(fd);
  struct stat status;
  if (fstat(fd, &status) != 0) {
    result.error = refusal("cannot open the run directory ", path, errno);
    return result;
  }
  if (!S_ISDIR(status.st_mode)) {
    result.error = refusal("the run directory ", path, " is not a directory");
    return result;
  }
  if (status.st_uid != geteuid()) {
    result.error = refusal("the run directory ", path, " belongs to another user");
    return result;
  }
  if ((status.st_mode & 022) != 0) {
    result.error = refusal("the run directory ", path, " is writable by other users");
    return result;
  }
  bool readOnly = false;
  const int lockFd = openLock(fd, path, readOnly, result.error);
  if (lockFd < 0 && !readOnly) return result;
  // On a read-only file system no run can change anything in the directory,
  // so none needs to keep the others out.
  result.error.clear();
  Descriptor lock(lockFd);
  if (const int error = lock.valid() ? lockWithin(lockFd, kLockWaitMilliseconds) : 0; error != 0) {
    result.error = error == EWOULDBLOCK ? refusal("another run holds the run directory ", path, "")
                                        : refusal("cannot lock the run directory ", path, error);
    return result;
  }
  result.directory = std::move(directory);
  result.lock = std::move(lock);
  return result;
}

}  // namespace watch
