#include "inspection/inspect.h"

Inspection inspectCertificate(const char*, InspectionBuffers&) { return {}; }

Inspection inspectCertificate(const char* path) {
  InspectionBuffers buffers;
  return inspectCertificate(path, buffers);
}
