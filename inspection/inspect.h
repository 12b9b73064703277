#pragma once

// The whole inspection (namespace inspection), as the programs call it: a
// file read, its first PEM block found and decoded, the certificate in it
// parsed, and what the probe publishes for it; the same for bytes in memory
// and for every certificate block of a bundle. It uses reading, pem and x509;
// only the explanation and the programs stand above it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "inspection/pem/pem.h"
#include "inspection/reading/byte_buffer.h"
#include "inspection/reading/file_reader.h"
#include "inspection/x509/certificate.h"

namespace inspection {

// What one certificate file reads as: whether a certificate was read from it
// and, when one was, its facts, which point into the bytes inspected (the
// buffers' until the next file). Unreadable, every fact is zero: the probe
// publishes readable and certificate.notAfter.
struct Inspection {
  int readable = 0;  // 1 or 0
  x509::Certificate certificate;
};

// What a run hands from one file to the next, so that inspecting a file
// allocates nothing: the file's bytes, and after them or over them the first
// PEM block's decoded body; the run's one deadline for files that are not
// regular files, so that however many of them stall, the run waits for them
// once; the descriptors of the files read, closed a batch at a time (flushed
// before the run opens what must find descriptors free); and the vector
// level, detected once when the buffers are made (tests set another).
struct InspectionBuffers {
  reading::ByteBuffer data;
  reading::WaitDeadline deadline;
  reading::CloseBatch closing;
  pem::VectorLevel vectorLevel = pem::detectVectorLevel();
};

// Bodies that decode to less than this are checked and decoded in one pass
// into the room after the file's bytes; longer ones are checked, then decoded
// over their own text, so that their memory is never needed twice.
inline constexpr size_t kDecodeRoomBytes = size_t{48} << 10;

Inspection inspectCertificate(const char* path, InspectionBuffers& buffers);
Inspection inspectCertificate(const char* path);

// One inspection as the probe makes it, with what the reason for a 0 needs:
// how the read went, whether a PEM block was found, and the block.
struct InspectionDetail {
  Inspection inspection;
  reading::ReadResult read;
  bool blockFound = false;
  pem::PemBlock block;  // points into the data or the room; only when blockFound
};

// Inspects bytes by the probe's rules, as if they were a file's: the first
// PEM block, decoded in place or in `room` as findFirstPemBlockInPlace does,
// then the certificate in it. `read` is always a success.
InspectionDetail inspectCertificateBytes(std::span<char> data, std::span<uint8_t> room, pem::VectorLevel level);

// inspectCertificate's read of `path`, then inspectCertificateBytes over the
// buffers with the probe's room.
InspectionDetail inspectCertificateDetailed(const char* path, InspectionBuffers& buffers);
// The same for `path` relative to the directory open at `directory`.
InspectionDetail inspectCertificateDetailedAt(int directory, const char* path, InspectionBuffers& buffers);

// A certificate block of a bundle, inspected by the probe's rules as if it
// were a file's first block.
struct CertificateBlock {
  size_t position = 0;  // 1, 2, ... among the data's certificate blocks, in order
  size_t line = 0;      // the line its BEGIN line is on, from 1
  Inspection inspection;
  pem::PemBlock block;  // its der lasts until the next block is asked for
};

// The certificate blocks of some data in order: the well-formed PEM blocks
// (PemBlocks) whose label is a certificate's; other blocks, keys say, are
// passed over and not counted. Decodes as PemBlocks does and allocates
// nothing.
class CertificateBlocks {
 public:
  CertificateBlocks(std::span<char> data, std::span<uint8_t> room, pem::VectorLevel level)
      : blocks_(data, room, level) {}
  // Over the file last read into `buffers`, with the probe's room.
  explicit CertificateBlocks(InspectionBuffers& buffers)
      : CertificateBlocks(buffers.data.span(), buffers.data.spare(kDecodeRoomBytes), buffers.vectorLevel) {}
  // Goes on after `first`, which findFirstPemBlockInPlace (or
  // inspectCertificateBytes) found at the start of the same data; it counts
  // as a certificate block when its label is a certificate's.
  CertificateBlocks(std::span<char> data, std::span<uint8_t> room, const pem::PemBlock& first,
                    pem::VectorLevel level);

  // The next certificate block; false when none is left.
  [[nodiscard]] bool next(CertificateBlock& certificate);

  // The blocks found so far: certificates', and all of them. With no block
  // at all the data is still as it was.
  size_t certificateBlocks() const { return certificates_; }
  size_t pemBlocks() const { return pemBlocks_; }
  // The label and line of the first block found that is not a certificate's;
  // empty and 0 when there is none.
  std::string_view firstOtherLabel() const { return firstOtherLabel_; }
  size_t firstOtherLine() const { return firstOtherLine_; }

 private:
  void note(const pem::PemBlock& block, size_t line);

  pem::PemBlocks blocks_;
  size_t certificates_ = 0;
  size_t pemBlocks_ = 0;
  std::string_view firstOtherLabel_;
  size_t firstOtherLine_ = 0;
};

}  // namespace inspection
