#include "posix/posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace posix {

namespace {

TEST(RetryOnInterrupt, RetriesOnlyWhileInterrupted) {
  struct Outcome {
    int result;
    int error;
  };
  struct Case {
    std::vector<Outcome> outcomes;  // what each call returns, in turn
    int result;
    int error;
    size_t calls;
  };
  const Case cases[] = {
      {{{3, 0}}, 3, 0, 1},
      {{{0, 0}}, 0, 0, 1},
      {{{-1, EINTR}, {-1, EINTR}, {5, 0}}, 5, 0, 3},
      {{{-1, EAGAIN}, {7, 0}}, -1, EAGAIN, 1},
      {{{-1, EINTR}, {-1, ENOENT}, {7, 0}}, -1, ENOENT, 2},
  };
  for (const Case& c : cases) {
    size_t calls = 0;
    const int result = retryOnInterrupt([&] {
      const Outcome& outcome = c.outcomes[calls++];
      errno = outcome.error;
      return outcome.result;
    });
    const int error = errno;
    EXPECT_EQ(result, c.result);
    if (result < 0) {
      EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(calls, c.calls);
  }
}

void ignoreSignal(int) {}

// Each call writes into a pipe that a slow reader drains while a timer's
// signals keep interrupting the writes, which then fail with EINTR or end
// short: the reader must still get every byte, in order.
TEST(WriteAll, WritesEveryByteThroughInterruptionsAndShortWrites) {
  std::string text(size_t{4} << 20, '\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7 + i / 4096);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    close(ends[1]);
    std::string got;
    char chunk[65536];
    for (;;) {
      const ssize_t n = read(ends[0], chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got.append(chunk, static_cast<size_t>(n));
      usleep(500);
    }
    _exit(got == text ? 0 : 1);
  }
  close(ends[0]);

  struct sigaction action {};
  action.sa_handler = ignoreSignal;  // no SA_RESTART: the writes see the signals
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGALRM, &action, &before), 0);
  const itimerval every{{0, 200}, {0, 200}};
  ASSERT_EQ(setitimer(ITIMER_REAL, &every, nullptr), 0);
  const int error = writeAll(ends[1], text);
  const itimerval stop{};
  setitimer(ITIMER_REAL, &stop, nullptr);
  sigaction(SIGALRM, &before, nullptr);
  close(ends[1]);

  EXPECT_EQ(error, 0);
  int status = 0;
  ASSERT_EQ(retryOnInterrupt([&] { return waitpid(reader, &status, 0); }), reader);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reader got other bytes";
}

TEST(WriteAll, ReturnsTheErrorOfTheFailedWrite) {
  const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(writeAll(fd, "text"), EBADF);
  EXPECT_EQ(writeAll(fd, ""), 0);
  close(fd);

  // A full pipe that may not block: what fits is written, then the rest fails.
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
  const auto capacity = static_cast<size_t>(fcntl(ends[1], F_GETPIPE_SZ));
  const std::string text(capacity + 1, 'x');
  EXPECT_EQ(writeAll(ends[1], text), EAGAIN);
  std::string got(capacity + 1, '\0');
  EXPECT_EQ(read(ends[0], got.data(), got.size()), static_cast<ssize_t>(capacity));
  close(ends[0]);
  close(ends[1]);
}

}  // namespace

}  // namespace posix
