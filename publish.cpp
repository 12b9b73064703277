#include "publish.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

[[nodiscard]] bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t written = write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// lstat, not stat: a symbolic link to a directory is replaced like any link.
[[nodiscard]] bool isDirectory(const char* path) {
  struct stat status;
  int rc;
  do {
    rc = lstat(path, &status);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

bool publishTextfile(std::string_view result, std::string_view output) {
  const std::string outputPath(output);
  const std::string temporary = outputPath + ".tmp";

  // O_NOFOLLOW: the temporary's name is predictable, so a symbolic link planted
  // there must not make this (often privileged) process truncate and write the
  // file it points to.
  int fd;
  do {
    fd = openat(AT_FDCWD, temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;

  bool written = writeAll(fd, result);
  // Linux releases the descriptor even when close reports EINTR, so never retry.
  bool closed = close(fd) == 0;
  if (!written || !closed) return false;

  if (isDirectory(outputPath.c_str())) return false;

  int rc;
  do {
    rc = renameat(AT_FDCWD, temporary.c_str(), AT_FDCWD, outputPath.c_str());
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}
