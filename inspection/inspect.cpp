#include "inspection/inspect.h"

#include "inspection/certificate.h"
#include "inspection/file_reader.h"
#include "inspection/pem.h"

Inspection inspectCertificate(const char* path, InspectionBuffers& buffers) {
  int64_t notAfter = 0;
  PemBlock block;
  if (!readWholeFile(path, buffers.data, buffers.deadline) ||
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
