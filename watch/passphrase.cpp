/*
 * Opens a passphrase file, judges the opened descriptor rather than the path, and keeps the first
 * line in a buffer that is cleared before it is freed. Because fstat and read use the same
 * descriptor, a file swapped in at the path later changes nothing. The bytes gather in a local
 * Passphrase, whose destructor wipes them on every early return, and move to the caller once all
 * checks have passed.
 */
#include "watch/passphrase.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "metrics/quote.h"
#include "posix/posix.h"
#include "watch/descriptor.h"

namespace watch {

namespace {

// `after` brings its own leading blank, since nothing is put between it and the quoted path.
std::string refusal(const char* path, std::string_view after) {
  std::string line = "the passphrase file ";
  metrics::appendQuotedLabelValue(line, path);
  line.append(after);
  return line;
}

// Takes three bits at a time from the top: for 0620 the shifts 6, 3 and 0 give 6, 2 and 0 after
// the leading "0".
std::string modeText(mode_t mode) {
  std::string text = "0";
  for (int shift = 6; shift >= 0; shift -= 3) text += static_cast<char>('0' + ((mode >> shift) & 7));
  return text;
}

}  // namespace

Passphrase::~Passphrase() { wipe(); }

Passphrase::Passphrase(Passphrase&& other) noexcept
    : buffer_(std::move(other.buffer_)), capacity_(other.capacity_), length_(other.length_) {
  // The moved pointer becomes null by itself, but the sizes are plain numbers; left as they were,
  // bytes() would pair a null pointer with the old length.
  other.capacity_ = 0;
  other.length_ = 0;
}

Passphrase& Passphrase::operator=(Passphrase&& other) noexcept {
  if (this != &other) {
    // Must come before the buffer is replaced, as the assignment would free the old bytes without
    // clearing them. The self-assignment test keeps this from destroying the object's own
    // contents.
    wipe();
    buffer_ = std::move(other.buffer_);
    capacity_ = other.capacity_;
    length_ = other.length_;
    other.capacity_ = 0;
    other.length_ = 0;
  }
  return *this;
}

void Passphrase::wipe() {
  // Clears the whole capacity, not length_: a read that fails midway has filled the buffer while
  // length_ is still 0. Unlike a plain memset before a free, explicit_bzero is not optimised away.
  if (buffer_ != nullptr && capacity_ > 0) explicit_bzero(buffer_.get(), capacity_);
  buffer_.reset();
  capacity_ = 0;
  length_ = 0;
}

// On failure `passphrase` keeps what it held; on success `error` is left untouched.
bool readPassphraseFile(const char* path, Passphrase& passphrase, std::string& error) {
  // It runs as root over a path someone else may control: no link is
  // followed, a FIFO cannot stall the open, a terminal never becomes ours.
  const int fd = posix::retryOnInterrupt(
      [&] { return open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
  if (fd < 0) {
    // Saved first, because building the message may change errno.
    const int code = errno;
    if (code == ELOOP) {
      error = refusal(path, " is a symbolic link, which is not followed");
    } else if (code == ENOENT) {
      error = refusal(path, " does not exist");
    } else {
      error = refusal(path, std::string(" cannot be opened: ") + strerror(code));
    }
    return false;
  }
  Descriptor file(fd);
  struct stat status;
  if (fstat(fd, &status) != 0) {
    error = refusal(path, std::string(" cannot be examined: ") + strerror(errno));
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    error = refusal(path, " is not a regular file");
    return false;
  }
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    error = refusal(path, " is writable by its group or others (mode " + modeText(status.st_mode & 07777) +
                              "); it must be writable by its owner alone");
    return false;
  }
  if (status.st_uid != 0 && status.st_uid != geteuid()) {
    error = refusal(path, " is owned by uid " + std::to_string(status.st_uid) +
                              ", neither root nor the user this runs as");
    return false;
  }
  if (status.st_size > static_cast<off_t>(kMaxPassphraseFileBytes)) {
    error = refusal(path, " is " + std::to_string(status.st_size) + " bytes, more than " +
                              std::to_string(kMaxPassphraseFileBytes) + " for a passphrase");
    return false;
  }

  // One byte more than the bound tells a file that grew since fstat.
  Passphrase read;
  read.capacity_ = kMaxPassphraseFileBytes + 1;
  // Allocated once at full size, so no regrowth leaves a copy of the bytes in freed memory.
  read.buffer_ = std::make_unique<uint8_t[]>(read.capacity_);
  size_t total = 0;
  // A read may return less than asked, so it repeats until the end of the file or a full buffer of
  // 4097 bytes, which the next check refuses.
  while (total < read.capacity_) {
    const ssize_t got = posix::retryOnInterrupt([&] { return ::read(fd, read.buffer_.get() + total, read.capacity_ - total); });
    if (got < 0) {
      error = refusal(path, std::string(" cannot be read: ") + strerror(errno));
      return false;
    }
    if (got == 0) break;
    total += static_cast<size_t>(got);
  }
  if (total > kMaxPassphraseFileBytes) {
    error = refusal(path, " is more than " + std::to_string(kMaxPassphraseFileBytes) + " bytes for a passphrase");
    return false;
  }
  const uint8_t* begin = read.buffer_.get();
  const void* newline = memchr(begin, '\n', total);
  size_t length = newline == nullptr ? total : static_cast<size_t>(static_cast<const uint8_t*>(newline) - begin);
  // For "secret\r\n" the newline is at 7, and dropping the \r leaves 6. A \r without a newline
  // after it stays part of the passphrase.
  if (newline != nullptr && length > 0 && begin[length - 1] == '\r') --length;
  // The lines after the first are no one's business: gone at once.
  explicit_bzero(read.buffer_.get() + length, read.capacity_ - length);
  read.length_ = length;
  passphrase = std::move(read);
  return true;
}

}  // namespace watch
