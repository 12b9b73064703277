#pragma once

#include <string>
#include <string_view>

#include "probe/publish.h"
#include "watch/descriptor.h"

namespace watch {

// Where the text goes before it is renamed over the textfile.
enum class TemporaryKind {
  kAnonymous,  // O_TMPFILE, given a name only just before the rename, where the file system allows it
  kNamed,      // a new file of a unique name from the start
};

// The launcher's textfile, written to a temporary of its own in the
// textfile's directory and renamed over the textfile, so that any number of
// launchers can publish one textfile at once and every reader sees a whole
// one: the last renamed. The directory is opened once, without following a
// link; the temporary is never a file that was there before (a link planted
// at TEXTFILE.tmp or anywhere else is never written through), its name is
// hidden and does not end in ".prom", so the textfile collector ignores it,
// and it is removed again when the publication fails.
class TextfilePublication {
 public:
  TextfilePublication() = default;
  ~TextfilePublication();
  TextfilePublication(const TextfilePublication&) = delete;
  TextfilePublication& operator=(const TextfilePublication&) = delete;

  probe::PublishResult open(std::string_view output, TemporaryKind kind = TemporaryKind::kAnonymous);
  probe::PublishResult append(std::string_view text);
  probe::PublishResult finish();

 private:
  // Gives the temporary a fresh hidden name in the directory.
  probe::PublishResult name();
  void removeTemporary();

  Descriptor folder_;
  Descriptor file_;
  std::string base_;       // the textfile's name in its directory
  std::string temporary_;  // the temporary's name, once it has one
  bool anonymous_ = false;
};

// Why the publication of `output` failed, in words for a line such as
// `cannot publish "OUTPUT": WORDS`.
std::string describeTextfileFailure(const probe::PublishResult& result, std::string_view output);

}  // namespace watch
