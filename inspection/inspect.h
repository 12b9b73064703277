#pragma once

#include <cstdint>
#include <vector>

#include "inspection/byte_buffer.h"

// What the probe publishes for one certificate file. expires is 0 whenever
// good is 0.
struct Inspection {
  int good = 0;
  int64_t expires = 0;
};

// Buffers that a run hands from one file to the next so that inspecting a file
// allocates nothing once they have grown.
struct InspectionBuffers {
  ByteBuffer data;
  std::vector<uint8_t> der;
};

Inspection inspectCertificate(const char* path, InspectionBuffers& buffers);
Inspection inspectCertificate(const char* path);
