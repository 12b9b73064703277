#pragma once

#include <cstddef>
#include <cstdint>

#include "inspection/byte_buffer.h"

// Files larger than this are treated as unreadable, so that a path naming an
// endless stream (/dev/zero, a pipe that keeps writing) cannot hang the probe,
// and so that a run's memory stays within the shipped limits: the largest CA
// bundles are well under 1 MiB.
inline constexpr size_t kMaxCertificateFileBytes = size_t{16} << 20;

// Why a file could not be read.
enum class ReadFailure : uint8_t {
  kNone,
  kOpen,      // the open failed; `error` says why
  kRead,      // a read failed (a directory, an I/O error); `error` says why
  kTooLarge,  // more than kMaxCertificateFileBytes
};

struct [[nodiscard]] ReadResult {
  ReadFailure failure = ReadFailure::kNone;
  int error = 0;  // the errno of the failed call, 0 for kNone and kTooLarge

  explicit operator bool() const { return failure == ReadFailure::kNone; }
};

// Reads the whole file at `path` into `data`. Fails on any open or read error
// and on files over kMaxCertificateFileBytes; `data` is then unspecified.
ReadResult readWholeFile(const char* path, ByteBuffer& data);
