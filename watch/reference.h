#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "inspection/inspect.h"

namespace watch {

// What a run reads through the files that kubeconfigs name, all together:
// with each file capped at the read cap, 4,096 users naming one large file
// would otherwise read 64 GiB a run.
inline constexpr uint64_t kMaxReferenceBytesPerRun = uint64_t{256} << 20;

// A run's budget for those reads, and how many references went unread once
// it was spent.
struct ReferenceBudget {
  uint64_t bytesLeft = kMaxReferenceBytesPerRun;
  size_t refused = 0;
};

// Inspects the file at `path`, normalised, that the kubeconfig `kubeconfig`
// (the fstat of the file read) names. It is followed only as OpenSSH follows
// authorized keys, so that writing a kubeconfig never makes root read, or
// say anything of, a file its author cannot read: the kubeconfig must be
// writable by no one but its owner and root, and its owner must be root or
// own the file; the file must be a regular file outside /proc, no larger
// than the read cap and within `budget`. When it reads 0, `why` says why,
// after the field and path the caller names it by.
[[nodiscard]] inspection::InspectionDetail inspectReference(const char* path, const struct stat& kubeconfig,
                                                           inspection::InspectionBuffers& buffers,
                                                           ReferenceBudget& budget, std::string& why);

}  // namespace watch
