// The least the launcher must do for one pattern of a folder and a last
// element: list the folder once, open each match relative to the folder,
// read it once (a regular file whose read brought its whole size is not read
// again), close it (64 at a time), and publish a line pair a file. It
// parses nothing.
//   launcher_floor -output FILE FOLDER [NAME]
// Every entry of FOLDER whose name does not start with '.' matches; with
// NAME, the match is ENTRY/NAME (FOLDER/*/NAME), else the entry itself
// (FOLDER/*). Labels are FOLDER's entries' names, the value 0: the layout of
// the probe's textfile, the length of the launcher's labels aside.
#include <dirent.h>

#include "textfile.h"

typedef struct {
  char* bytes;
  size_t size;
  size_t capacity;
} Arena;

static int arenaPush(Arena* arena, const char* text, size_t length) {
  if (arena->size + length + 1 > arena->capacity) {
    size_t capacity = arena->capacity ? 2 * arena->capacity : 1 << 16;
    while (capacity < arena->size + length + 1) capacity *= 2;
    char* bytes = realloc(arena->bytes, capacity);
    if (bytes == NULL) return 0;
    arena->bytes = bytes;
    arena->capacity = capacity;
  }
  memcpy(arena->bytes + arena->size, text, length + 1);
  arena->size += length + 1;
  return 1;
}

int main(int argc, char** argv) {
  if (argc < 4 || strcmp(argv[1], "-output") != 0) return 2;
  const char* output = argv[2];
  const char* name = argc > 4 ? argv[4] : NULL;
  int folder = open(argv[3], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return 1;
  // The names, each NUL-ended, in one arena.
  Arena names = {NULL, 0, 0};
  size_t count = 0;
  static char entries[64 << 10];
  for (;;) {
    ssize_t got = getdents64(folder, entries, sizeof entries);
    if (got < 0) return 1;
    if (got == 0) break;
    for (ssize_t at = 0; at < got;) {
      struct dirent64* entry = (struct dirent64*)(entries + at);
      at += entry->d_reclen;
      if (entry->d_name[0] == '.') continue;
      if (!arenaPush(&names, entry->d_name, strlen(entry->d_name))) return 1;
      ++count;
    }
  }
  (void)textReserve;  // sized here from the names instead
  Text text = {malloc(128 + count * 128 + 2 * names.size), 0, 128 + count * 128 + 2 * names.size};
  if (text.data == NULL || !textTimestamp(&text)) return 1;
  size_t nameLength = name ? strlen(name) : 0;
  char relative[4096];
  char* buffer = NULL;
  size_t capacity = 0;
  Closing closing = {{0}, {0}, 0, 0};
  for (size_t at = 0; at < names.size;) {
    const char* entry = names.bytes + at;
    size_t length = strlen(entry);
    at += length + 1;
    const char* path = entry;
    if (name != NULL) {
      if (length + 1 + nameLength >= sizeof relative) return 1;
      memcpy(relative, entry, length);
      relative[length] = '/';
      memcpy(relative + length + 1, name, nameLength + 1);
      path = relative;
    }
    int fd = openat(folder, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    int good = fd >= 0;
    if (good) {
      struct stat status;
      size_t size = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) ? (size_t)status.st_size : 0;
      if (size + 1 > capacity) {
        capacity = size + 1 < (2 << 20) ? 2 << 20 : size + 1;
        free(buffer);
        buffer = malloc(capacity);
        if (buffer == NULL) return 1;
      }
      size_t total = 0;
      ssize_t got;
      while ((got = read(fd, buffer + total, capacity - total)) > 0) {
        total += (size_t)got;
        if (total == size) break;
        if (total == capacity) total = 0;  // a file past the buffer is read through, not kept
      }
      good = got >= 0;
      closingAdd(&closing, fd);
    }
    if (!textFileLines(&text, entry, good, 0)) return 1;
  }
  closingFlush(&closing);
  return textPublish(&text, output) ? 0 : 1;
}
