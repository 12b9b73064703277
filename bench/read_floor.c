// The least any probe must do: open, read whole and close every file given,
// with one buffer sized by fstat and reused. It examines nothing and writes
// nothing; its time and memory are the floor the probe is measured against.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
  char* buffer = NULL;
  size_t capacity = 0;
  for (int i = 1; i < argc; ++i) {
    int fd = open(argv[i], O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat status;
    if (fstat(fd, &status) == 0 && (size_t)status.st_size + 1 > capacity) {
      capacity = (size_t)status.st_size + 1;
      free(buffer);
      buffer = malloc(capacity);
      if (buffer == NULL) return 1;
    }
    // One read normally returns the whole file; the second sees its end.
    while (read(fd, buffer, capacity) > 0) {
    }
    close(fd);
  }
  return 0;
}
