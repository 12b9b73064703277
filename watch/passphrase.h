#pragma once

// The passphrase of a keystore, read from the file a watch entry names: a
// regular file that only root or this process's user may write, whose first
// line is the passphrase. The bytes are wiped when they go, and no refusal
// ever shows them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace watch {

// A passphrase file holds one short line; anything larger is not one.
inline constexpr size_t kMaxPassphraseFileBytes = 4096;

// The passphrase's bytes, without the line end, in a buffer that is wiped
// when it goes or is moved over; it cannot be copied.
class Passphrase {
 public:
  Passphrase() = default;
  ~Passphrase();
  Passphrase(const Passphrase&) = delete;
  Passphrase& operator=(const Passphrase&) = delete;
  Passphrase(Passphrase&& other) noexcept;
  Passphrase& operator=(Passphrase&& other) noexcept;

  std::span<const uint8_t> bytes() const { return {buffer_.get(), length_}; }

 private:
  friend bool readPassphraseFile(const char* path, Passphrase& passphrase, std::string& error);
  void wipe();

  std::unique_ptr<uint8_t[]> buffer_;
  size_t capacity_ = 0;
  size_t length_ = 0;
};

// Reads the first line of the file at `path` (without its \n or \r\n) into
// `passphrase`. The file is opened without following a symbolic link,
// without blocking and without becoming a terminal, and is refused unless it
// is a regular file of at most kMaxPassphraseFileBytes, owned by root or by
// the effective user, and not writable by its group or others: `error` then
// says why in one sentence that names the path and never the contents.
[[nodiscard]] bool readPassphraseFile(const char* path, Passphrase& passphrase, std::string& error);

}  // namespace watch
