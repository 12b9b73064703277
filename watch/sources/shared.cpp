// What the kinds share: an option's value, whether a file is there, a file
// read whole.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "inspection/explain/explain.h"
#include "posix/posix.h"
#include "watch/series.h"
#include "watch/sources/sources.h"

namespace watch::sources {

const std::string* findOption(std::span<const GivenOption> given, const Option& option) {
  for (const GivenOption& one : given) {
    if (one.option == &option) return &one.value;
  }
  return nullptr;
}

namespace {

bool isThereAt(int directory, const char* path) {
  struct stat status;
  return posix::retryOnInterrupt([&] { return fstatat(directory, path, &status, AT_SYMLINK_NOFOLLOW); }) == 0 ||
         errno == EOVERFLOW;
}

}  // namespace

bool isThere(const char* path) { return isThereAt(AT_FDCWD, path); }

bool notThere(const reading::ReadResult& read, const Context& context) {
  return context.onlyIfThere && read.failure == reading::ReadFailure::kOpen &&
         !isThereAt(context.openedIn(), context.opened());
}

namespace {

WholeRead afterRead(const Context& context, const reading::ReadResult& read) {
  if (read) return WholeRead::kWhole;
  if (notThere(read, context)) return WholeRead::kNotThere;
  context.series.add(context.file, "", "", {}, explain::describeReadFailure(context.path, read));
  return WholeRead::kReadsZero;
}

}  // namespace

WholeRead readWhole(const Context& context) {
  return afterRead(context, reading::readWholeFileAt(context.openedIn(), context.opened(), context.buffers.data,
                                                     context.buffers.deadline));
}

WholeRead readWhole(const Context& context, struct stat& status) {
  return afterRead(context,
                   reading::readWholeFile(context.path, context.buffers.data, context.buffers.deadline, status));
}

}  // namespace watch::sources
