// The least any probe must do: open, read whole and close every file given,
// with one buffer sized by fstat and reused. It examines nothing; its time and
// memory are the floor the probe is measured against.
//   read_floor [-output FILE] CERT...
// With -output it also publishes a textfile of the probe's layout and size
// (every file "readable" when it was read, expiring at 0) the way the probe
// publishes it: the floor for a run whose cost is mostly start-up and
// publication.
#include "textfile.h"

int main(int argc, char** argv) {
  const char* output = NULL;
  int first = 1;
  if (argc > 2 && strcmp(argv[1], "-output") == 0) {
    output = argv[2];
    first = 3;
  }
  Text text = {NULL, 0, 0};
  if (output != NULL && !(textReserve(&text, argc - first, argv + first) && textTimestamp(&text)))
    return 1;
  char* buffer = NULL;
  size_t capacity = 0;
  for (int i = first; i < argc; ++i) {
    int fd = open(argv[i], O_RDONLY | O_CLOEXEC);
    int good = fd >= 0;
    if (good) {
      struct stat status;
      if (fstat(fd, &status) == 0 && (size_t)status.st_size + 1 > capacity) {
        capacity = (size_t)status.st_size + 1;
        free(buffer);
        buffer = malloc(capacity);
        if (buffer == NULL) return 1;
      }
      // One read normally returns the whole file; the second sees its end.
      ssize_t got;
      while ((got = read(fd, buffer, capacity)) > 0) {
      }
      good = got == 0;
      close(fd);
    }
    if (output != NULL && !textFileLines(&text, argv[i], good, 0)) return 1;
  }
  return output == NULL || textPublish(&text, output) ? 0 : 1;
}
