#pragma once

#include <cstdint>

#include "inspection/byte_buffer.h"

// What the probe publishes for one certificate file. expires is 0 whenever
// good is 0.
struct Inspection {
  int good = 0;
  int64_t expires = 0;
};

// What a run hands from one file to the next, so that inspecting a file
// allocates nothing: the file's bytes, and after them or over them the first
// PEM block's decoded body.
struct InspectionBuffers {
  ByteBuffer data;
};

Inspection inspectCertificate(const char* path, InspectionBuffers& buffers);
Inspection inspectCertificate(const char* path);
