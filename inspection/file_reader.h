#pragma once

#include <cstddef>

#include "inspection/byte_buffer.h"

// Files larger than this are treated as unreadable, so that a path naming an
// endless stream (/dev/zero, a pipe that keeps writing) cannot hang the probe
// or exhaust its memory. Real certificate bundles are far smaller.
inline constexpr size_t kMaxCertificateFileBytes = size_t{64} << 20;

// Reads the whole file at `path` into `data`. Fails on any open or read error
// and on files over kMaxCertificateFileBytes; `data` is then unspecified.
[[nodiscard]] bool readWholeFile(const char* path, ByteBuffer& data);
