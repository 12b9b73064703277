#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "inspection/inspect.h"

// What the probe publishes for a file and, when that is 0, why.
struct Explanation {
  Inspection inspection;
  std::string reason;  // empty when the file reads good
};

// Inspects the file at `path` by the same steps as inspectCertificate and
// tells which rule refused it: the read failure, why the first BEGIN line
// starts no PEM block, or the certificate rule with its field and DER offset.
Explanation explainCertificate(const char* path, InspectionBuffers& buffers);

// Why `data` holds no PEM block, from its first BEGIN line's candidate.
std::string describeMissingPemBlock(std::string_view data);

// 2031-05-01T12:00:00Z.
std::string formatInstant(int64_t unixSeconds);
