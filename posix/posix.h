#pragma once

// The calls into the system that the probe, its companion and its launcher
// share: a signal that interrupts a call changes nothing about its outcome,
// and a write goes on until every byte is out. It uses nothing of the
// project; inspection/reading and everything above it may use it.

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string_view>

namespace posix {

// Calls `call`, a system call that fails with a negative result and errno,
// again for as long as it fails with EINTR, and returns its last result. Not
// for close: Linux releases the descriptor even when close reports EINTR, so
// a second close could close one that a later open was given.
template <typename Call>
[[nodiscard]] auto retryOnInterrupt(Call call) {
  for (;;) {
    const auto result = call();
    // Told that a signal is rare, GCC lays out a caller's loop around the
    // call as tightly as one that retried the call itself; [[likely]] does
    // not get it there.
    if (__builtin_expect(result >= 0 || errno != EINTR, 1)) return result;
  }
}

// Writes all of `text` to `fd`, however many writes it takes. Returns 0, or
// the errno of the write that failed: EIO for one that wrote nothing, which
// for a regular file is an I/O error by another name. Inline, so that the
// probe's one publication costs no more than a loop of its own.
[[nodiscard]] inline int writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = retryOnInterrupt([&] { return write(fd, text.data(), text.size()); });
    if (written < 0) return errno;
    if (written == 0) return EIO;
    text.remove_prefix(static_cast<size_t>(written));
  }
  return 0;
}

// The programs' standard output and error, unbuffered, so that each line
// leaves the moment it is formed. A failure to write there has nowhere to be
// told, so it is dropped.
void writeStandardOutput(std::string_view text);
void writeStandardError(std::string_view text);

// The time of day in whole seconds since 1970, as the textfile's timestamp
// gives it. Cannot fail for CLOCK_REALTIME; tv_nsec is never negative, so
// tv_sec is already the floor also before 1970.
[[nodiscard]] inline int64_t realTimeSeconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec);
}

// Sleeps for the whole of `pause`, also when signals interrupt it.
void sleepFor(timespec pause);

}  // namespace posix
