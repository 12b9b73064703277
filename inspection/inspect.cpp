/*
 * Turns bytes into a verdict in steps that each need the one before: read the file, find its first
 * PEM block, parse the DER in it. The path functions and the in-memory one share one helper, so
 * they judge the same bytes alike; the detailed ones also keep the read result and the block.
 * CertificateBlocks walks a whole bundle instead, counting each block before it decides whether to
 * hand it out.
 */
#include "inspection/inspect.h"

#include <fcntl.h>

#include <algorithm>

#include "inspection/pem/pem.h"
#include "inspection/reading/file_reader.h"
#include "inspection/x509/certificate.h"

namespace inspection {

namespace {

// The probe's steps over a file's bytes: the first PEM block, then the
// certificate in it.
[[gnu::always_inline]] inline Inspection inspectBytes(std::span<char> data, std::span<uint8_t> room,
                                                      pem::VectorLevel level, pem::PemBlock& block,
                                                      bool& blockFound) {
  Inspection inspection;
  blockFound = pem::findFirstPemBlockInPlace(data, room, block, level);
  // Only this block is tried: if it does not parse, readable stays 0 even when a later block holds
  // a certificate.
  if (blockFound && x509::parseCertificate(block.der, inspection.certificate)) inspection.readable = 1;
  return inspection;
}

}  // namespace

InspectionDetail inspectCertificateBytes(std::span<char> data, std::span<uint8_t> room, pem::VectorLevel level) {
  InspectionDetail detail;
  detail.inspection = inspectBytes(data, room, level, detail.block, detail.blockFound);
  return detail;
}

InspectionDetail inspectCertificateDetailed(const char* path, InspectionBuffers& buffers) {
  return inspectCertificateDetailedAt(AT_FDCWD, path, buffers);
}

InspectionDetail inspectCertificateDetailedAt(int directory, const char* path, InspectionBuffers& buffers) {
  const reading::ReadResult read =
      reading::readWholeFileAt(directory, path, buffers.data, buffers.deadline, buffers.closing);
  if (!read) {
    InspectionDetail detail;
    detail.read = read;
    return detail;
  }
  return inspectCertificateBytes(buffers.data.span(), buffers.data.spare(kDecodeRoomBytes), buffers.vectorLevel);
}

Inspection inspectCertificate(const char* path, InspectionBuffers& buffers) {
  if (!reading::readWholeFile(path, buffers.data, buffers.deadline, buffers.closing)) return {};
  pem::PemBlock block;
  bool blockFound = false;
  return inspectBytes(buffers.data.span(), buffers.data.spare(kDecodeRoomBytes), buffers.vectorLevel, block,
                      blockFound);
}

Inspection inspectCertificate(const char* path) {
  InspectionBuffers buffers;
  return inspectCertificate(path, buffers);
}

CertificateBlocks::CertificateBlocks(std::span<char> data, std::span<uint8_t> room, const pem::PemBlock& first,
                                     pem::VectorLevel level)
    : blocks_(data, room, first, level) {
  note(first, 1 + static_cast<size_t>(std::count(data.data(), data.data() + first.beginOffset, '\n')));
}

bool CertificateBlocks::next(CertificateBlock& certificate) {
  pem::PemBlock block;
  size_t line = 0;
  while (blocks_.next(block, line)) {
    // Must come before position is taken from certificates_: for a key followed by a certificate,
    // the certificate gets position 1 while pemBlocks_ is 2.
    note(block, line);
    if (!pem::isCertificateLabel(block.label)) continue;
    Inspection inspection;
    if (x509::parseCertificate(block.der, inspection.certificate)) inspection.readable = 1;
    // A certificate block that fails to parse is still returned, with readable 0, and keeps its
    // position.
    certificate = {certificates_, line, inspection, block};
    return true;
  }
  return false;
}

void CertificateBlocks::note(const pem::PemBlock& block, size_t line) {
  ++pemBlocks_;
  if (pem::isCertificateLabel(block.label)) {
    // Lines count from 1, so a firstOtherLine_ of 0 means no other block has been noted yet.
    ++certificates_;
  } else if (firstOtherLine_ == 0) {
    firstOtherLabel_ = block.label;
    firstOtherLine_ = line;
  }
}

}  // namespace inspection
