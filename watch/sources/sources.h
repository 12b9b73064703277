#pragma once

// The kinds of watched file (namespace watch::sources), one record each in a
// file of this folder: its config keyword, the options its line takes, and
// how it turns one path into series. The config's grammar, its "expected"
// words and the run's dispatch all iterate sources(), so that a new kind is
// one new file here and one line in the list.

#include <fcntl.h>

#include <cstddef>
#include <cstdint>

struct stat;
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "inspection/der/der.h"
#include "inspection/inspect.h"

namespace watch {

class SeriesList;
class Passphrase;
struct ReferenceBudget;

namespace sources {

// What an option's value must be.
enum class Takes : uint8_t {
  kAbsolutePath,  // starts with '/'
};

// An option that a kind's line takes, written NAME=VALUE between the keyword
// and the pattern.
struct Option {
  std::string_view name;
  Takes takes;
  std::string_view valueWords;  // the value as the "expected" words show it, "/PATH"
};

// An option given on an entry's line.
struct GivenOption {
  const Option* option = nullptr;
  std::string value;
};

// What a kind needs to add the series of one watched path.
struct Context {
  inspection::InspectionBuffers& buffers;
  SeriesList& series;
  uint32_t file;  // the run's number for the path
  const char* path;
  std::span<const GivenOption> options;
  // A file that cannot be opened and that lstat does not find either is no
  // file: nothing is added and addSeries returns false.
  bool onlyIfThere;
  // Where the file is opened: `relative` in the folder open at `directory`,
  // the folder its pattern listed, when that is held; else `path`. The path
  // still names it in every reason.
  int directory = AT_FDCWD;
  const char* relative = nullptr;

  int openedIn() const { return relative != nullptr ? directory : AT_FDCWD; }
  const char* opened() const { return relative != nullptr ? relative : path; }
  // The run's, for the files a file names; null gives the file one of its own.
  ReferenceBudget* references = nullptr;
  // The kind's Source::crl, so that a file that cannot be read publishes in
  // the families its kind's files do.
  bool crl = false;
};

struct Source {
  std::string_view keyword;        // empty for a plain certificate file
  std::span<const Option> options;  // those its line may take, each at most once
  // Adds the series of `context.path`; false exactly when onlyIfThere and
  // the file is not there. A reason is made at once, while the bytes it
  // speaks of are still in the buffers.
  bool (*addSeries)(const Context& context);
  // Whether its files publish the CRL families rather than a certificate's,
  // a file that cannot be read too.
  bool crl = false;
};

// Each defined in the file of its name.
extern const Source kFile;
extern const Source kBundle;
extern const Source kKubeconfig;
extern const Source kDer;
extern const Source kPkcs7;
extern const Source kPkcs12;
extern const Source kJks;
extern const Source kCrl;

// A PKCS#12 keystore's decrypted safes and joined strings, kept while its
// certificates are judged. With the file's 16 MiB this keeps a hostile
// keystore's run within the launcher's shipped 32 MiB; no real keystore's
// certificates come near it.
inline constexpr size_t kMaxKeystoreScratchBytes = size_t{8} << 20;

// The options of the keystores' lines: passphrase-file, the file whose
// first line is the passphrase.
extern const Option kKeystoreOptions[1];

// Every kind, in the order the "expected" words name them.
std::span<const Source* const> sources();

// The value of `option` among `given`, or null.
const std::string* findOption(std::span<const GivenOption> given, const Option& option);

// Whether a file whose open failed is there all the same, as glob(3) finds
// a file: lstat tells.
bool isThere(const char* path);

// Whether `read`, the read of the context's file, found no file where only
// one that is there counts.
bool notThere(const reading::ReadResult& read, const Context& context);

enum class WholeRead { kWhole, kNotThere, kReadsZero };

// Reads the context's file whole into the buffers. When it cannot be read,
// its one series reads 0 with the reason, unless it is an optional file that
// is not there, which has none.
WholeRead readWhole(const Context& context);
// The same, and the fstat of the file read in `status`.
WholeRead readWhole(const Context& context, struct stat& status);
// The same, with a first look at a large file by `preview`; when it stops
// the read, the data is empty.
WholeRead readWhole(const Context& context, reading::Preview& preview);

// Adds the series of one certificate that a container holds, judged by the
// same strict parser as a PEM file's, while `der` is live; a refusal names it
// by `detail`, or as the file's when that is empty.
void addContainedCertificate(const Context& context, std::string_view suffix, std::string_view detail,
                             std::span<const uint8_t> der);

// The DER of the first PEM block of the context's file, read whole into the
// buffers, whose label `wanted` takes: decoded over its own text, or in the
// buffers' room, so that a block as large as the file costs no second copy
// (the text of the blocks passed is then no longer what it was). False when
// there is none.
[[nodiscard]] bool findBlockInPlace(const Context& context, bool (*wanted)(std::string_view label),
                                    std::span<const uint8_t>& der);

// The context's file, read whole into the buffers, as bytes.
std::span<const uint8_t> fileBytes(const Context& context);

// What a reader of a DER structure that may also come as a PEM block (a CRL,
// a PKCS#7 bundle) makes of the context's file, read whole: the file itself
// when it starts as DER does and reads; else the first PEM block `wanted`
// takes, decoded in place so that a file at the read cap costs no second
// copy; else, for a file that does not start as DER, what `readAny` says of
// it. `failed` tells a reading that read nothing.
template <typename Reading>
Reading readDerOrPemBlock(const Context& context, bool (*wanted)(std::string_view label),
                          Reading (*readDer)(std::span<const uint8_t> der),
                          Reading (*readAny)(std::span<const uint8_t> file, std::vector<uint8_t>& scratch),
                          bool (*failed)(const Reading& reading)) {
  const std::span<const uint8_t> file = fileBytes(context);
  const bool derFirst = !file.empty() && file[0] == der::kSequence;
  Reading reading;
  if (derFirst) {
    reading = readDer(file);
    if (!failed(reading)) return reading;
  }
  std::span<const uint8_t> block;
  if (findBlockInPlace(context, wanted, block)) return readDer(block);
  if (derFirst) return reading;
  std::vector<uint8_t> scratch;
  return readAny(file, scratch);
}

// When the context's file, read whole into the buffers, looks like what
// another kind than `keyword` reads, the advice to append to its reason:
// "; the file looks like a PKCS#12 keystore, which the line \"pkcs12
// passphrase-file=/PATH /x.p12\" reads"; else empty. Advice only: the file
// is read as its entry says.
std::string otherShapeAdvice(const Context& context, std::string_view keyword);

// The passphrase that the context's passphrase-file option names, read now;
// `given` false and `passphrase` empty when the line names none. When the
// file is refused, the keystore's one series reads 0 with why and this
// returns false.
[[nodiscard]] bool readGivenPassphrase(const Context& context, Passphrase& passphrase, bool& given);

}  // namespace sources

}  // namespace watch
