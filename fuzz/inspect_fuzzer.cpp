// The whole path from a file's bytes to (good, expires): good is 0 or 1,
// expires is 0 whenever good is 0, buffers handed from file to file carry
// nothing over, and the result is that of the PEM search and the certificate
// parser called in order on the bytes. The companion's explanation carries the
// same verdict, and a reason exactly when that is 0; the same bytes inspected
// in memory give the same verdict and reason.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "fuzz/memory_file.h"
#include "inspection/explain/explain.h"
#include "inspection/inspect.h"
#include "inspection/pem/pem.h"
#include "inspection/x509/certificate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MemoryFile file;
  // Kept from one input to the next, as a run keeps them from file to file.
  static inspection::InspectionBuffers buffers;
  file.assign(data, size);

  inspection::Inspection fresh = inspection::inspectCertificate(file.path());
  FUZZ_CHECK(fresh.readable == 0 || fresh.readable == 1);
  FUZZ_CHECK(fresh.readable == 1 || fresh.certificate.notAfter == 0);

  inspection::Inspection reused = inspection::inspectCertificate(file.path(), buffers);
  FUZZ_CHECK(reused.readable == fresh.readable && reused.certificate.notAfter == fresh.certificate.notAfter);

  std::vector<uint8_t> der;
  x509::Certificate facts;
  bool good = pem::findFirstPemBlock(std::string_view(reinterpret_cast<const char*>(data), size), der,
                                     pem::detectVectorLevel()) &&
              x509::parseCertificate(der, facts);
  const int64_t notAfter = facts.notAfter;
  FUZZ_CHECK(fresh.readable == (good ? 1 : 0));
  FUZZ_CHECK(fresh.certificate.notAfter == (good ? notAfter : 0));

  static inspection::InspectionBuffers explainBuffers;
  explain::Explanation explanation = explain::explainCertificate(file.path(), explainBuffers);
  FUZZ_CHECK(explanation.inspection.readable == fresh.readable && explanation.inspection.certificate.notAfter == fresh.certificate.notAfter);
  FUZZ_CHECK(explanation.reason.empty() == (fresh.readable == 1));

  // The same bytes in memory read as their file, with the same reason.
  std::string bytes(reinterpret_cast<const char*>(data), size);
  static std::vector<uint8_t> room(inspection::kDecodeRoomBytes);
  const inspection::InspectionDetail fromBytes =
      inspection::inspectCertificateBytes(bytes, room, pem::detectVectorLevel());
  FUZZ_CHECK(fromBytes.inspection.readable == fresh.readable && fromBytes.inspection.certificate.notAfter == fresh.certificate.notAfter);
  FUZZ_CHECK(explain::explainBytesInspection(bytes, fromBytes) == explanation.reason);

  // A later leaf named by the companion expires before the first certificate.
  const inspection::InspectionDetail detail = inspection::inspectCertificateDetailed(file.path(), explainBuffers);
  if (const std::optional<explain::SoonerLeaf> leaf = explain::findSoonerLeaf(detail, explainBuffers)) {
    FUZZ_CHECK(fresh.readable == 1 && leaf->expires < fresh.certificate.notAfter && leaf->position >= 1 && leaf->line >= 1);
  }
  return 0;
}
