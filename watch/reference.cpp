#include "watch/reference.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "inspection/explain/explain.h"
#include "inspection/reading/file_reader.h"
#include "posix/posix.h"
#include "watch/descriptor.h"

namespace watch {

namespace {

// A file under /proc is another process's state or a link to its open files
// (a pipe it reads, a file it holds): never a certificate of this host.
bool underProc(std::string_view path) { return path == "/proc" || path.starts_with("/proc/"); }

// Opens `path` as the probe opens a file, but through no magic link (a
// /proc/PID/fd entry reached by a symbolic link elsewhere): ELOOP for one.
// A kernel without openat2 opens it as the probe does.
int openReference(const char* path) {
  constexpr uint64_t kFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  open_how how{};
  how.flags = kFlags;
  how.resolve = RESOLVE_NO_MAGICLINKS;
  const int fd = posix::retryOnInterrupt(
      [&] { return static_cast<int>(syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how)); });
  if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return fd;
  return posix::retryOnInterrupt([&] { return open(path, static_cast<int>(kFlags)); });
}

std::string_view typeWords(mode_t mode) {
  switch (mode & S_IFMT) {
    case S_IFDIR:
      return "a directory";
    case S_IFCHR:
      return "a character device";
    case S_IFBLK:
      return "a block device";
    case S_IFIFO:
      return "a FIFO";
    case S_IFSOCK:
      return "a socket";
    default:
      return "not a regular file";
  }
}

inspection::InspectionDetail refuse(std::string& why, std::string words) {
  why = std::move(words);
  return {};
}

}  // namespace

inspection::InspectionDetail inspectReference(const char* path, const struct stat& kubeconfig,
                                              inspection::InspectionBuffers& buffers, ReferenceBudget& budget,
                                              std::string& why) {
  if ((kubeconfig.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return refuse(why, "not followed: the kubeconfig is writable by its group or others, who could name any file");
  }
  if (underProc(path)) return refuse(why, "not followed: a file under /proc is no certificate");
  const bool ownerIsRoot = kubeconfig.st_uid == 0;
  // Said alike whether the file is there, so that the kubeconfig's owner
  // learns nothing of files not theirs.
  const auto notOwners = [&] {
    return refuse(why, "not followed: the kubeconfig's owner (uid " + std::to_string(kubeconfig.st_uid) +
                           ") is not root, and only files of that owner are read for it");
  };
  const int fd = buffers.closing.open([&] { return openReference(path); });
  if (fd < 0) {
    const int error = errno;
    if (!ownerIsRoot) return notOwners();
    inspection::InspectionDetail detail;
    detail.read = {reading::ReadFailure::kOpen, error};
    why = explain::explainInspection(path, detail, buffers);
    return detail;
  }
  Descriptor file(fd);
  struct stat status;
  if (fstat(fd, &status) != 0) {
    if (!ownerIsRoot) return notOwners();
    inspection::InspectionDetail detail;
    detail.read = {reading::ReadFailure::kRead, errno};
    why = explain::explainInspection(path, detail, buffers);
    return detail;
  }
  if (!ownerIsRoot && status.st_uid != kubeconfig.st_uid) return notOwners();
  if (!S_ISREG(status.st_mode)) {
    return refuse(why, "not read: it is " + std::string(typeWords(status.st_mode)) + ", not a regular file");
  }
  const auto size = static_cast<uint64_t>(status.st_size);
  if (size > reading::kMaxCertificateFileBytes) {
    inspection::InspectionDetail detail;
    detail.read = {reading::ReadFailure::kTooLarge, 0};
    why = explain::explainInspection(path, detail, buffers);
    return detail;
  }
  if (size > budget.bytesLeft) {
    ++budget.refused;
    return refuse(why, "not read: the run has read its budget of " + std::to_string(kMaxReferenceBytesPerRun >> 20) +
                           " MiB through the files that kubeconfigs name");
  }
  inspection::InspectionDetail detail;
  detail.read = reading::readWholeDescriptor(fd, buffers.data, buffers.deadline);
  // What was read counts, also when the file grew since its fstat.
  budget.bytesLeft -= std::min<uint64_t>(budget.bytesLeft, buffers.data.size());
  if (detail.read) {
    detail = inspection::inspectCertificateBytes(buffers.data.span(), buffers.data.spare(inspection::kDecodeRoomBytes),
                                                 buffers.vectorLevel);
  }
  if (detail.inspection.readable == 0) why = explain::explainInspection(path, detail, buffers);
  return detail;
}

}  // namespace watch
