#include "inspection/reading/close_batch.h"

#include <unistd.h>

namespace reading {

void CloseBatch::closeHeld() {
  // A failing close of a descriptor that was only read from says nothing of
  // what was read, and Linux frees it even then. close_range fails as a
  // whole (ENOSYS, EINVAL, EPERM from a seccomp filter) and then has closed
  // nothing.
  for (int i = 0; i < runCount_; ++i) {
    const Run run = runs_[i];
    if (eachAlone_ || close_range(static_cast<unsigned>(run.first), static_cast<unsigned>(run.last), 0) != 0) {
      eachAlone_ = true;
      for (int fd = run.first; fd <= run.last; ++fd) ::close(fd);
    }
  }
  runCount_ = 0;
  held_ = 0;
}

}  // namespace reading
