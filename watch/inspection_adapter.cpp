/*
 * Finds PEM blocks in bytes already in memory and reads a certificate's notAfter from them, or
 * says in words why it could not. One path takes the first block whatever its label, handing the
 * caller's mutable span to the finder. The other walks the text block by block, decodes into a
 * buffer of its own and passes over blocks whose label is not a certificate's.
 */
#include "watch/inspection_adapter.h"

#include "inspection/certificate.h"
#include "inspection/pem.h"

namespace {

bool isCertificateLabel(std::string_view label) {
  return label == "CERTIFICATE" || label == "X509 CERTIFICATE" || label == "TRUSTED CERTIFICATE";
}

}  // namespace

Explanation inspectBytesExplained(std::span<char> bytes) {
  PemBlock block;
  if (!findFirstPemBlockInPlace(bytes, block)) return {{}, describeMissingPemBlock({bytes.data(), bytes.size()})};
  int64_t notAfter = 0;
  if (parseCertificateNotAfter(block.der, notAfter)) return {{1, notAfter}, {}};
  return {{}, "the first PEM block is not a certificate that reads"};
}

std::vector<Explanation> inspectCertificateBlocks(std::span<char> data, size_t max, std::string& none) {
  std::vector<Explanation> blocks;
  const std::string_view text(data.data(), data.size());
  std::vector<uint8_t> der;
  size_t from = 0;
  bool any = false;
  // Lets one block past `max` in, which tells a longer file from one that just fits: with `max` 2,
  // a third entry makes the size 3 and ends the walk.
  while (blocks.size() <= max && from < text.size()) {
    PemBlock block;
    if (!findFirstPemBlock(text.substr(from), der, block)) break;
    any = true;
    // `beginOffset` counts from `from`, not from the start of the text. With no END mark or no
    // newline after it, `next` becomes the text's size and the walk stops.
    const size_t end = text.find("-----END ", from + block.beginOffset);
    const size_t lineEnd = end == std::string_view::npos ? std::string_view::npos : text.find('\n', end);
    const size_t next = lineEnd == std::string_view::npos ? text.size() : lineEnd + 1;
    if (isCertificateLabel(block.label)) {
      int64_t notAfter = 0;
      if (parseCertificateNotAfter(block.der, notAfter)) {
        blocks.push_back({{1, notAfter}, {}});
      } else {
        // A refused certificate still takes a place in the list, so it counts towards `max` and
        // keeps `none` unwritten.
        blocks.push_back({{}, "the certificate block is refused"});
      }
    }
    from = next;
  }
  if (blocks.empty()) none = any ? "no PEM block of the file is a certificate" : describeMissingPemBlock(text);
  return blocks;
}
