#pragma once

#include <cerrno>
#include <cstdint>

namespace reading {

// The descriptors of the files a run has read, closed together: a run of
// consecutive descriptors goes in one close_range(2), where each close(2)
// would be a system call of its own. It holds only the descriptors handed
// to it, and closes each of them exactly once: when it holds kBound, when
// one is handed that extends none of its runs and no room is left for
// another, at flush() and when it is destroyed. A few runs are kept, so
// that a descriptor inherited among the low ones (the kernel hands out the
// lowest free) does not cut every run short at it. A run reads its files
// through one batch, kept beside its deadline.
class CloseBatch {
 public:
  // This many descriptors held are closed at once.
  static constexpr int kBound = 64;
  static constexpr int kRuns = 4;

  enum class Closing : uint8_t {
    kInRanges,  // close_range(2) until it fails once (before Linux 5.9, or a filter refuses it)
    kEachAlone,
  };

  explicit CloseBatch(Closing closing = Closing::kInRanges) : eachAlone_(closing == Closing::kEachAlone) {}
  ~CloseBatch() { flush(); }
  CloseBatch(const CloseBatch&) = delete;
  CloseBatch& operator=(const CloseBatch&) = delete;

  // Takes `fd`, open and no longer needed, to be closed later.
  void close(int fd) {
    if (runCount_ > 0 && fd == runs_[runCount_ - 1].last + 1) {
      runs_[runCount_ - 1].last = fd;
    } else {
      if (runCount_ == kRuns) flush();
      runs_[runCount_++] = {fd, fd};
    }
    if (++held_ >= kBound) flush();
  }

  // Closes every descriptor held.
  void flush() {
    if (runCount_ > 0) closeHeld();
  }

  bool empty() const { return runCount_ == 0; }

  // Runs `open`, which returns a descriptor or -1 with errno set. When it
  // fails for want of descriptors while some are held here, they are closed
  // and it runs once more, so that a low RLIMIT_NOFILE reads as it would
  // with each file closed after its read.
  template <typename Open>
  int open(Open&& open) {
    const int fd = open();
    if (fd >= 0 || (errno != EMFILE && errno != ENFILE) || empty()) return fd;
    flush();
    return open();
  }

 private:
  void closeHeld();

  struct Run {
    int first;
    int last;
  };
  Run runs_[kRuns];
  int runCount_ = 0;
  int held_ = 0;
  bool eachAlone_;
};

}  // namespace reading
