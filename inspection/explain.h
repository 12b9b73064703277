#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "inspection/file_reader.h"
#include "inspection/inspect.h"
#include "inspection/pem.h"

// What the probe publishes for a file and, when that is 0, why.
struct Explanation {
  Inspection inspection;
  std::string reason;  // empty when the file reads good
};

// One inspection as the probe makes it, with what the reason for a 0 needs:
// how the read went, whether a PEM block was found, and the block.
struct InspectionDetail {
  Inspection inspection;
  ReadResult read;
  bool blockFound = false;
  PemBlock block;  // points into the buffers; only when blockFound
};

// Inspects the file at `path` by the probe's own steps, with the same room for
// decoding, and keeps their outcome.
InspectionDetail inspectCertificateDetailed(const char* path, InspectionBuffers& buffers);

// Why `detail`, made from `path` with `buffers`, reads as 0 (empty when it
// reads good): the read failure, why the first BEGIN line starts no PEM block,
// or the certificate rule with its field and DER offset. It works from the
// bytes the inspection left in `buffers`, so it must come before the buffers'
// next use.
std::string explainInspection(const char* path, const InspectionDetail& detail, const InspectionBuffers& buffers);

// Both of the above.
Explanation explainCertificate(const char* path, InspectionBuffers& buffers);

// The companion's line for a file, without a line feed:
// "/etc/ssl/a.pem": readable 1, notAfter 2031-05-01T12:00:00Z (1935403200)
// "/etc/ssl/b.pem": readable 0: REASON
std::string explanationLine(std::string_view path, const Explanation& explanation);

// Why `data` holds no PEM block, from its first BEGIN line's candidate.
std::string describeMissingPemBlock(std::string_view data);

// 2031-05-01T12:00:00Z.
std::string formatInstant(int64_t unixSeconds);
