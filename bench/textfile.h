// The textfile as the probe lays it out and publishes it, for the C floors
// and peers: the timestamp line, two lines per file labelled with its base
// name (plain names only: nothing is escaped), then the probe's publication
// sequence. Header-only so that each tool stays one C file.
#ifndef CERTIFICATE_METRICS_BENCH_TEXTFILE_H
#define CERTIFICATE_METRICS_BENCH_TEXTFILE_H

#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

// The files read are closed 64 at a time, each run of consecutive
// descriptors in one close_range(2), up to four runs, as the programs close
// them (a descriptor inherited among the low ones splits a run).
typedef struct {
  int first[4];
  int last[4];
  int runs;
  int held;
} Closing;

static inline void closingFlush(Closing* closing) {
  for (int run = 0; run < closing->runs; ++run) {
    if (close_range((unsigned)closing->first[run], (unsigned)closing->last[run], 0) != 0) {
      for (int fd = closing->first[run]; fd <= closing->last[run]; ++fd) close(fd);
    }
  }
  closing->runs = 0;
  closing->held = 0;
}

static inline void closingAdd(Closing* closing, int fd) {
  if (closing->runs > 0 && fd == closing->last[closing->runs - 1] + 1) {
    closing->last[closing->runs - 1] = fd;
  } else {
    if (closing->runs == 4) closingFlush(closing);
    closing->first[closing->runs] = fd;
    closing->last[closing->runs] = fd;
    ++closing->runs;
  }
  if (++closing->held == 64) closingFlush(closing);
}

typedef struct {
  char* data;
  size_t size;
  size_t capacity;
} Text;

// Room for the whole text at once, as the probe reserves it.
static int textReserve(Text* text, int count, char** paths) {
  size_t capacity = 128;
  for (int i = 0; i < count; ++i) capacity += 128 + 2 * strlen(paths[i]);
  text->data = malloc(capacity);
  text->size = 0;
  text->capacity = capacity;
  return text->data != NULL;
}

static int textAppend(Text* text, const char* format, const char* label, int64_t value) {
  size_t room = text->capacity - text->size;
  int length = snprintf(text->data + text->size, room, format, label, value);
  if (length < 0 || (size_t)length >= room) return 0;
  text->size += (size_t)length;
  return 1;
}

static int textTimestamp(Text* text) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return textAppend(text, "vostrel_certificate_probe_timestamp_seconds%s %" PRId64 "\n", "",
                    (int64_t)now.tv_sec);
}

static int textFileLines(Text* text, const char* path, int good, int64_t expires) {
  const char* slash = strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  return textAppend(text, "vostrel_certificate_readable{file=\"%s\"} %" PRId64 "\n", name, good) &&
         textAppend(text, "vostrel_certificate_not_after_seconds{file=\"%s\"} %" PRId64 "\n", name,
                    expires);
}

// open, write loop, close, lstat, rename: the probe's system calls.
static int textPublish(const Text* text, const char* output) {
  size_t length = strlen(output);
  char* temporary = malloc(length + 5);
  if (temporary == NULL) return 0;
  memcpy(temporary, output, length);
  memcpy(temporary + length, ".tmp", 5);
  int fd = openat(AT_FDCWD, temporary, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  const char* data = text->data;
  size_t left = text->size;
  while (left > 0) {
    ssize_t written = write(fd, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return 0;
    data += written;
    left -= (size_t)written;
  }
  if (close(fd) != 0) return 0;
  struct stat status;
  if (lstat(output, &status) == 0 && S_ISDIR(status.st_mode)) return 0;
  int ok = renameat(AT_FDCWD, temporary, AT_FDCWD, output) == 0;
  free(temporary);
  return ok;
}

#endif
