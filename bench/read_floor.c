// The least any probe must do: open, read whole and close (64 at a time)
// every file given, with one buffer sized by fstat and reused. It examines
// nothing; its time and memory are the floor the probe is measured against.
//   read_floor [-huge] [-output FILE] CERT...
// With -huge the buffer is mapped on a huge-page boundary and what a file
// fills past its first 2 MiB is read into huge pages, which saves a large
// file most of its page faults: the floor for a reader that does so.
// With -output it also publishes a textfile of the probe's layout and size
// (every file "readable" when it was read, expiring at 0) the way the probe
// publishes it: the floor for a run whose cost is mostly start-up and
// publication.
#include <sys/mman.h>

#include "textfile.h"

enum { kHugePage = 2 << 20 };

static char* allocate(size_t capacity, int huge) {
  if (!huge) return malloc(capacity);
  char* mapped = mmap(NULL, capacity + kHugePage, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED) return NULL;
  char* aligned = (char*)(((uintptr_t)mapped + kHugePage - 1) & ~(uintptr_t)(kHugePage - 1));
  madvise(aligned, kHugePage, MADV_NOHUGEPAGE);
  size_t filled = capacity / kHugePage * kHugePage;
  if (filled > kHugePage) madvise(aligned + kHugePage, filled - kHugePage, MADV_HUGEPAGE);
  return aligned;
}

int main(int argc, char** argv) {
  const char* output = NULL;
  int huge = 0;
  int first = 1;
  if (argc > first && strcmp(argv[first], "-huge") == 0) {
    huge = 1;
    first += 1;
  }
  if (argc > first + 1 && strcmp(argv[first], "-output") == 0) {
    output = argv[first + 1];
    first += 2;
  }
  Text text = {NULL, 0, 0};
  if (output != NULL && !(textReserve(&text, argc - first, argv + first) && textTimestamp(&text)))
    return 1;
  char* buffer = NULL;
  size_t capacity = 0;
  Closing closing = {{0}, {0}, 0, 0};
  for (int i = first; i < argc; ++i) {
    int fd = open(argv[i], O_RDONLY | O_CLOEXEC);
    int good = fd >= 0;
    if (good) {
      struct stat status;
      if (fstat(fd, &status) == 0 && (size_t)status.st_size + 1 > capacity) {
        capacity = (size_t)status.st_size + 1;
        if (!huge) free(buffer);  // a mapping is left: the floor reads one large file
        buffer = allocate(capacity, huge);
        if (buffer == NULL) return 1;
      }
      // One read normally returns the whole file; the second sees its end.
      ssize_t got;
      while ((got = read(fd, buffer, capacity)) > 0) {
      }
      good = got == 0;
      closingAdd(&closing, fd);
    }
    if (output != NULL && !textFileLines(&text, argv[i], good, 0)) return 1;
  }
  closingFlush(&closing);
  return output == NULL || textPublish(&text, output) ? 0 : 1;
}
