#pragma once

// The PEM layer (namespace pem): finding the PEM blocks of some text and
// decoding their base64 bodies, at the vector level the caller detected once
// (vector_level.h). It uses no other layer.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "inspection/pem/vector_level.h"

namespace pem {

// A well-formed PEM block of some data.
struct PemBlock {
  std::span<const uint8_t> der;  // the decoded body
  std::string_view label;        // the text between "-----BEGIN " and "-----"
  size_t beginOffset = 0;        // where the BEGIN line starts in the data
  // Where the END line ends: at its line feed, or at the end of the data. The
  // search for a next block starts on the line after.
  size_t endOffset = 0;
  // Only when the body was decoded over its own text (der then starts where
  // the body did): the line feeds that text held, which numbering the lines
  // after it needs. Not written otherwise.
  size_t overwrittenLineFeeds = 0;
};

// Whether a block with this label holds a certificate. Only these count as
// the certificate blocks of a bundle, and the explanations name a first block
// with another label as not a certificate's.
[[nodiscard]] constexpr bool isCertificateLabel(std::string_view label) {
  return label == "CERTIFICATE" || label == "X509 CERTIFICATE" || label == "TRUSTED CERTIFICATE";
}

// How many of the blocks that PemBlocks would find in `data` have a
// certificate's label, counted up to `limit`: their bodies are checked, not
// decoded, and the data is left as it is.
[[nodiscard]] size_t countCertificateBlocks(std::string_view data, size_t limit, VectorLevel level);

// The same count for the start of some data that arrives in steps: the
// blocks whose END line ends in a line feed within `data`. Whatever follows,
// the data that starts with these bytes holds these blocks first, and a
// search from `end`, the line after the last of them (0 when there is
// none), finds the rest of its blocks; so a count carried on from `end` as
// more arrives ends with countCertificateBlocks's.
struct CertificateBlockCount {
  size_t certificates = 0;
  size_t end = 0;
};
[[nodiscard]] CertificateBlockCount countCompleteCertificateBlocks(std::string_view data, size_t limit,
                                                                   VectorLevel level);

// The BEGIN lines of `data` with a certificate's label, counted up to
// `limit`: never fewer than countCertificateBlocks finds, since each of
// those blocks starts with one, and found by a search for the BEGIN text
// alone, a small part of that count's cost. Where it is within a bound, so
// is the exact count, which is then not needed.
[[nodiscard]] size_t countCertificateBeginLines(std::string_view data, size_t limit);
// The same count for the start of some data that arrives in steps: the BEGIN
// lines that these bytes alone decide, up to `end`, where a count carried on
// as more arrives goes on, to end with countCertificateBeginLines's.
[[nodiscard]] CertificateBlockCount countArrivedCertificateBeginLines(std::string_view data, size_t limit);

// Finds the first well-formed PEM block in `data`, whatever its label, and
// decodes its body over the body's own text, so that a block as large as the
// file costs no second copy. The data after the BEGIN line is then no longer
// the text it was; `block` points into `data`. Returns false when there is no
// block, leaving `data` as it was.
[[nodiscard]] bool findFirstPemBlockInPlace(std::span<char> data, PemBlock& block, VectorLevel level);
// The same, but a body that decodes into `room` is checked and decoded there
// in one pass instead; `block.der` may then point into `room`.
[[nodiscard]] bool findFirstPemBlockInPlace(std::span<char> data, std::span<uint8_t> room, PemBlock& block,
                                            VectorLevel level);

// The same for data that stays as it is: the body is decoded into `der`,
// which `block.der` then points to. `der` is written only on success.
[[nodiscard]] bool findFirstPemBlock(std::string_view data, std::vector<uint8_t>& der, PemBlock& block,
                                     VectorLevel level);
[[nodiscard]] bool findFirstPemBlock(std::string_view data, std::vector<uint8_t>& der, VectorLevel level);

// Every well-formed block of some data in turn, each found by the first-block
// search run from the end of the one before, and decoded as
// findFirstPemBlockInPlace decodes: over its text, or in `room` when it fits.
// The text of the blocks passed is then no longer what it was; the text
// between them is left alone. Allocates nothing.
class PemBlocks {
 public:
  PemBlocks(std::span<char> data, std::span<uint8_t> room, VectorLevel level)
      : data_(data), room_(room), level_(level) {}
  // Goes on after `first`, which findFirstPemBlockInPlace found in the same
  // data (with any room).
  PemBlocks(std::span<char> data, std::span<uint8_t> room, const PemBlock& first, VectorLevel level);

  // The next block and the line its BEGIN line is on, counted from 1 as the
  // data's text had it. Its der lasts until the next call. False when no
  // block is left; the data after the last block is then as it was.
  [[nodiscard]] bool next(PemBlock& block, size_t& line);

 private:
  void passOver(const PemBlock& block, size_t& line);

  std::span<char> data_;
  std::span<uint8_t> room_;
  VectorLevel level_;
  size_t from_ = 0;  // where the next search starts: a line start
  size_t line_ = 1;  // the line from_ is on
};

}  // namespace pem
