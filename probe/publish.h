#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace probe {

// The step of a publication that failed.
enum class PublishStep : uint8_t {
  kNone,
  kOpenTemporary,        // the open or fstat of the temporary; `error` says why
  kTemporaryNotRegular,  // something other than a regular file is at the temporary's path
  kWrite,                // `error` says why
  kClose,                // `error` says why
  kOutputIsDirectory,
  kRename,               // `error` says why
};

struct [[nodiscard]] PublishResult {
  PublishStep failed = PublishStep::kNone;
  int error = 0;  // the errno of the failed call, else 0

  explicit operator bool() const { return failed == PublishStep::kNone; }
};

// A textfile written in steps to `output` followed by ".tmp", then renamed
// over `output`, so that a reader sees either the old textfile or the new
// one. On failure the temporary file is left as it is. Nothing here waits on
// another process: a FIFO at the temporary's path fails the publication.
class TextfilePublication {
 public:
  TextfilePublication() = default;
  // A temporary still open is closed and left as it is.
  ~TextfilePublication();
  TextfilePublication(const TextfilePublication&) = delete;
  TextfilePublication& operator=(const TextfilePublication&) = delete;

  // Opens the temporary and checks that it is a regular file.
  PublishResult open(std::string_view output);
  // Writes `text` to the open temporary.
  PublishResult append(std::string_view text);
  // Closes the temporary and renames it over the textfile.
  PublishResult finish();

 private:
  std::string output_;
  std::string temporary_;
  int fd_ = -1;
};

// Publishes `result` whole as `output`: open, append, finish.
PublishResult publishTextfile(std::string_view result, std::string_view output);

}  // namespace probe
