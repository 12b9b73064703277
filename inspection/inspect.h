#pragma once

#include <cstddef>
#include <cstdint>

#include "inspection/byte_buffer.h"
#include "inspection/file_reader.h"

// What the probe publishes for one certificate file. expires is 0 whenever
// good is 0.
struct Inspection {
  int good = 0;
  int64_t expires = 0;
};

// What a run hands from one file to the next, so that inspecting a file
// allocates nothing: the file's bytes, and after them or over them the first
// PEM block's decoded body; and the run's one deadline for files that are not
// regular files, so that however many of them stall, the run waits for them
// once.
struct InspectionBuffers {
  ByteBuffer data;
  WaitDeadline deadline;
};

// Bodies that decode to less than this are checked and decoded in one pass
// into the room after the file's bytes; longer ones are checked, then decoded
// over their own text, so that their memory is never needed twice.
inline constexpr size_t kDecodeRoomBytes = size_t{48} << 10;

Inspection inspectCertificate(const char* path, InspectionBuffers& buffers);
Inspection inspectCertificate(const char* path);
