// What the kinds share: an option's value, whether a file is there, a file
// read whole, a contained certificate's series, a keystore's passphrase.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "inspection/explain/explain.h"
#include "inspection/explain/recognise.h"
#include "inspection/explain/refusal_words.h"
#include "metrics/quote.h"
#include "posix/posix.h"
#include "watch/passphrase.h"
#include "watch/series.h"
#include "watch/sources/sources.h"

namespace watch::sources {

constinit const Option kKeystoreOptions[1] = {{"passphrase-file", Takes::kAbsolutePath, "/PATH"}};

const std::string* findOption(std::span<const GivenOption> given, const Option& option) {
  for (const GivenOption& one : given) {
    if (one.option == &option) return &one.value;
  }
  return nullptr;
}

namespace {

bool isThereAt(int directory, const char* path) {
  struct stat status;
  return posix::retryOnInterrupt([&] { return fstatat(directory, path, &status, AT_SYMLINK_NOFOLLOW); }) == 0 ||
         errno == EOVERFLOW;
}

}  // namespace

bool isThere(const char* path) { return isThereAt(AT_FDCWD, path); }

bool notThere(const reading::ReadResult& read, const Context& context) {
  return context.onlyIfThere && read.failure == reading::ReadFailure::kOpen &&
         !isThereAt(context.openedIn(), context.opened());
}

namespace {

WholeRead afterRead(const Context& context, const reading::ReadResult& read) {
  if (read) return WholeRead::kWhole;
  if (notThere(read, context)) return WholeRead::kNotThere;
  context.series.addUnreadable(context.file, context.crl, explain::describeReadFailure(context.path, read));
  return WholeRead::kReadsZero;
}

}  // namespace

WholeRead readWhole(const Context& context) {
  return afterRead(context, reading::readWholeFileAt(context.openedIn(), context.opened(), context.buffers.data,
                                                     context.buffers.deadline, context.buffers.closing));
}

WholeRead readWhole(const Context& context, reading::Preview& preview) {
  return afterRead(context, reading::readWholeFileAt(context.openedIn(), context.opened(), context.buffers.data,
                                                     context.buffers.deadline, context.buffers.closing, preview));
}

WholeRead readWhole(const Context& context, struct stat& status) {
  return afterRead(context, reading::readWholeFile(context.path, context.buffers.data, context.buffers.deadline,
                                                   context.buffers.closing, status));
}

void addContainedCertificate(const Context& context, std::string_view suffix, std::string_view detail,
                             std::span<const uint8_t> der) {
  inspection::Inspection inspection;
  x509::Refusal refusal;
  if (x509::parseCertificate(der, inspection.certificate, refusal)) {
    inspection.readable = 1;
    context.series.add(context.file, suffix, detail, inspection, "");
    return;
  }
  const std::string where = detail.empty() ? std::string("the file") : std::string(detail);
  context.series.add(context.file, suffix, detail, {}, explain::describeRefusal(refusal, der, where));
}

bool findBlockInPlace(const Context& context, bool (*wanted)(std::string_view label), std::span<const uint8_t>& der) {
  inspection::InspectionBuffers& buffers = context.buffers;
  pem::PemBlocks blocks(buffers.data.span(), buffers.data.spare(inspection::kDecodeRoomBytes), buffers.vectorLevel);
  pem::PemBlock block;
  size_t line = 0;
  while (blocks.next(block, line)) {
    if (!wanted(block.label)) continue;
    der = block.der;
    return true;
  }
  return false;
}

std::span<const uint8_t> fileBytes(const Context& context) {
  const std::string_view bytes = context.buffers.data.view();
  return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

std::string otherShapeAdvice(const Context& context, std::string_view keyword) {
  const explain::FileShape shape = explain::recogniseFileShape(fileBytes(context));
  const std::string line = explain::watchLine(shape, context.path);
  if (line.empty()) return {};
  // The line's first word is its kind's keyword, or the path for a plain file.
  const std::string_view first = std::string_view(line).substr(0, line.find(' '));
  if (first == keyword || (keyword.empty() && first == context.path)) return {};
  std::string advice = "; the file looks like ";
  advice.append(explain::fileShapeWords(shape)).append(", which the line ");
  metrics::appendQuotedLabelValue(advice, line);
  return advice.append(" reads");
}

bool readGivenPassphrase(const Context& context, Passphrase& passphrase, bool& given) {
  const std::string* path = findOption(context.options, kKeystoreOptions[0]);
  given = path != nullptr;
  if (!given) return true;
  std::string error;
  // Its open must not fail for the descriptors of the files read before.
  context.buffers.closing.flush();
  if (readPassphraseFile(path->c_str(), passphrase, error)) return true;
  context.series.add(context.file, "", "", {}, error);
  return false;
}

}  // namespace watch::sources
