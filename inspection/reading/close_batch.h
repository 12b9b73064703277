#pragma once

#include <cerrno>
#include <cstdint>

namespace reading {

// The descriptors of the files a run has read, closed together: a run of
// consecutive descriptors goes in one close_range(2), where each close(2)
// would be a system call of its own. It holds only the descriptors handed
// to it, and closes each of them exactly once: at its bound, when one is
// handed that does not extend the run, at flush() and when it is destroyed.
// A run reads its files through one batch, kept beside its deadline.
class CloseBatch {
 public:
  // A run of this many descriptors is closed at once.
  static constexpr int kBound = 64;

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
    if (fd != last_ + 1 || first_ < 0) {
      flush();
      first_ = fd;
    }
    last_ = fd;
    if (last_ - first_ + 1 >= kBound) flush();
  }

  // Closes every descriptor held.
  void flush() {
    if (first_ >= 0) closeHeld();
  }

  bool empty() const { return first_ < 0; }

  // Runs `open`, which returns a descriptor or -1 with errno set. When it
  // fails for want of descriptors while some are held here, they are closed
  // and it runs once more, so that a low RLIMIT_NOFILE reads as it would
  // with every file closed at once.
  template <typename Open>
  int open(Open&& open) {
    const int fd = open();
    if (fd >= 0 || (errno != EMFILE && errno != ENFILE) || empty()) return fd;
    flush();
    return open();
  }

 private:
  void closeHeld();

  int first_ = -1;
  int last_ = -1;
  bool eachAlone_;
};

}  // namespace reading
