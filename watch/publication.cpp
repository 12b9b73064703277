#include "watch/publication.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "metrics/quote.h"
#include "posix/posix.h"

namespace watch {

namespace {

using probe::PublishResult;
using probe::PublishStep;

// Names a new name may take before the publication gives up: another file
// of the same random name is all but impossible once, let alone this often.
constexpr int kNameTries = 16;
// Room in a name of at most 255 bytes for the dot, the separator and the
// random part around the textfile's name.
constexpr size_t kBaseBytesInTemporary = 200;

// The textfile's directory: "." for a bare name, trailing slashes dropped
// (they would make open follow a link at the last element).
std::string folderOf(std::string_view output) {
  const size_t slash = output.rfind('/');
  if (slash == std::string_view::npos) return ".";
  std::string_view folder = output.substr(0, slash);
  while (folder.size() > 1 && folder.ends_with('/')) folder.remove_suffix(1);
  return folder.empty() ? "/" : std::string(folder);
}

uint64_t randomBits() {
  uint64_t bits = 0;
  if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits)) return bits;
  // Before the kernel's pool is ready: the time and the process, unique enough
  // with the O_EXCL or EEXIST that catches a clash.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (static_cast<uint64_t>(now.tv_nsec) << 20) ^ static_cast<uint64_t>(now.tv_sec) ^
         (static_cast<uint64_t>(getpid()) << 44);
}

// ".NAME." and 16 hex digits: hidden, and never ending in ".prom".
std::string hiddenName(std::string_view base) {
  std::string name(1, '.');
  name.append(base.substr(0, kBaseBytesInTemporary));
  name.push_back('.');
  const uint64_t bits = randomBits();
  for (int shift = 60; shift >= 0; shift -= 4) name.push_back("0123456789abcdef"[(bits >> shift) & 0xf]);
  return name;
}

std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Whether /proc names `fd`'s file, so that linkat can give it a name.
bool procNames(int fd) {
  struct stat own;
  struct stat named;
  return fstat(fd, &own) == 0 && stat(procPath(fd).c_str(), &named) == 0 && own.st_dev == named.st_dev &&
         own.st_ino == named.st_ino;
}

bool isSymbolicLink(const char* path) {
  struct stat status;
  return lstat(path, &status) == 0 && S_ISLNK(status.st_mode);
}

}  // namespace

TextfilePublication::~TextfilePublication() { removeTemporary(); }

void TextfilePublication::removeTemporary() {
  file_ = Descriptor();
  if (!temporary_.empty()) unlinkat(folder_.get(), temporary_.c_str(), 0);
  temporary_.clear();
}

PublishResult TextfilePublication::open(std::string_view output, TemporaryKind kind) {
  const size_t slash = output.rfind('/');
  base_.assign(output.substr(slash == std::string_view::npos ? 0 : slash + 1));
  if (base_.empty() || base_ == "." || base_ == "..") return {PublishStep::kOutputIsDirectory, 0};
  const std::string folder = folderOf(output);
  const int folderFd = posix::retryOnInterrupt(
      [&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
  if (folderFd < 0) {
    // O_NOFOLLOW with O_DIRECTORY reports a link as ENOTDIR.
    const int error = errno == ENOTDIR && isSymbolicLink(folder.c_str()) ? ELOOP : errno;
    return {PublishStep::kOpenTemporary, error};
  }
  folder_ = Descriptor(folderFd);

  if (kind == TemporaryKind::kAnonymous) {
    const int fd = posix::retryOnInterrupt([&] { return openat(folderFd, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0644); });
    // A file system or kernel without O_TMPFILE says so in one of these.
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      return {PublishStep::kOpenTemporary, errno};
    }
    if (fd >= 0) {
      file_ = Descriptor(fd);
      if (procNames(fd)) {
        anonymous_ = true;
        return {};
      }
      file_ = Descriptor();
    }
  }

  for (int tries = 0; tries < kNameTries; ++tries) {
    std::string name = hiddenName(base_);
    const int fd = posix::retryOnInterrupt([&] {
      return openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    });
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return {PublishStep::kOpenTemporary, errno};
    file_ = Descriptor(fd);
    temporary_ = std::move(name);
    // O_EXCL made it; one link and a regular file still, or another process
    // that can write the directory got at it in between.
    struct stat status;
    if (fstat(fd, &status) != 0) return {PublishStep::kOpenTemporary, errno};
    if (!S_ISREG(status.st_mode) || status.st_nlink != 1) return {PublishStep::kTemporaryNotRegular, 0};
    return {};
  }
  return {PublishStep::kOpenTemporary, EEXIST};
}

PublishResult TextfilePublication::append(std::string_view text) {
  if (const int error = posix::writeAll(file_.get(), text); error != 0) return {PublishStep::kWrite, error};
  return {};
}

PublishResult TextfilePublication::name() {
  const std::string from = procPath(file_.get());
  for (int tries = 0; tries < kNameTries; ++tries) {
    std::string name = hiddenName(base_);
    if (linkat(AT_FDCWD, from.c_str(), folder_.get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temporary_ = std::move(name);
      return {};
    }
    if (errno != EEXIST) return {PublishStep::kRename, errno};
  }
  return {PublishStep::kRename, EEXIST};
}

PublishResult TextfilePublication::finish() {
  PublishResult result;
  if (anonymous_) result = name();
  // Linux frees the descriptor even when close fails, so it is never retried.
  if (result && close(file_.release()) != 0) result = {PublishStep::kClose, errno};
  if (result) {
    struct stat status;
    if (fstatat(folder_.get(), base_.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode)) {
      result = {PublishStep::kOutputIsDirectory, 0};
    }
  }
  if (result && posix::retryOnInterrupt([&] {
        return renameat(folder_.get(), temporary_.c_str(), folder_.get(), base_.c_str());
      }) != 0) {
    result = {PublishStep::kRename, errno};
  }
  if (result) temporary_.clear();
  removeTemporary();
  return result;
}

std::string describeTextfileFailure(const PublishResult& result, std::string_view output) {
  std::string words;
  switch (result.failed) {
    case PublishStep::kOutputIsDirectory:
      metrics::appendQuotedLabelValue(words, output);
      return words + " is a directory";
    case PublishStep::kOpenTemporary:
      if (result.error == ELOOP) {
        words = "the textfile's directory ";
        metrics::appendQuotedLabelValue(words, folderOf(output));
        return words + " is a symbolic link";
      }
      // A missing or read-only folder is the usual cause: name it.
      words = "the folder ";
      metrics::appendQuotedLabelValue(words, folderOf(output));
      return words + ": " + std::strerror(result.error);
    case PublishStep::kTemporaryNotRegular:
      words = "another process changed the new temporary in ";
      metrics::appendQuotedLabelValue(words, folderOf(output));
      return words;
    case PublishStep::kWrite:
    case PublishStep::kClose:
    case PublishStep::kRename:
      return std::strerror(result.error);
    case PublishStep::kNone:
      break;
  }
  return "the textfile was published";
}

}  // namespace watch
