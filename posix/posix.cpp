#include "posix/posix.h"

#include <unistd.h>

int writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = retryOnInterrupt([&] { return write(fd, text.data(), text.size()); });
    if (written < 0) return errno;
    if (written == 0) return EIO;
    text.remove_prefix(static_cast<size_t>(written));
  }
  return 0;
}

void writeStandardOutput(std::string_view text) { static_cast<void>(writeAll(STDOUT_FILENO, text)); }

void writeStandardError(std::string_view text) { static_cast<void>(writeAll(STDERR_FILENO, text)); }

void sleepFor(timespec pause) {
  // nanosleep leaves what is left of the pause in its second argument.
  static_cast<void>(retryOnInterrupt([&] { return nanosleep(&pause, &pause); }));
}
