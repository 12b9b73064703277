#include "inspection/inspect.h"

#include "inspection/certificate.h"
#include "inspection/file_reader.h"
#include "inspection/pem.h"

namespace {

// Bodies that decode to less than this are checked and decoded in one pass
// into the room after the file's bytes; longer ones are checked, then decoded
// over their own text, so that their memory is never needed twice.
constexpr size_t kDecodeRoomBytes = size_t{48} << 10;

}  // namespace

Inspection inspectCertificate(const char* path, InspectionBuffers& buffers) {
  int64_t notAfter = 0;
  PemBlock block;
  if (!readWholeFile(path, buffers.data) ||
      !findFirstPemBlockInPlace(buffers.data.span(), buffers.data.spare(kDecodeRoomBytes), block) ||
      !parseCertificateNotAfter(block.der, notAfter)) {
    return {};
  }
  return {1, notAfter};
}

Inspection inspectCertificate(const char* path) {
  InspectionBuffers buffers;
  return inspectCertificate(path, buffers);
}
