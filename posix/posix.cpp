#include "posix/posix.h"

#include <unistd.h>

namespace posix {

void writeStandardOutput(std::string_view text) { static_cast<void>(writeAll(STDOUT_FILENO, text)); }

void writeStandardError(std::string_view text) { static_cast<void>(writeAll(STDERR_FILENO, text)); }

void sleepFor(timespec pause) {
  // nanosleep leaves what is left of the pause in its second argument.
  static_cast<void>(retryOnInterrupt([&] { return nanosleep(&pause, &pause); }));
}

}  // namespace posix
