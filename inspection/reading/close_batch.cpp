#include "inspection/reading/close_batch.h"

#include <unistd.h>

namespace reading {

void CloseBatch::closeHeld() {
  // A failing close of a descriptor that was only read from says nothing of
  // what was read, and Linux frees it even then. close_range fails as a
  // whole (ENOSYS, EINVAL, EPERM from a seccomp filter) and then has closed
  // nothing.
  if (eachAlone_ || close_range(static_cast<unsigned>(first_), static_cast<unsigned>(last_), 0) != 0) {
    eachAlone_ = true;
    for (int fd = first_; fd <= last_; ++fd) ::close(fd);
  }
  first_ = -1;
  last_ = -1;
}

}  // namespace reading
