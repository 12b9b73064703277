#include <string>
#include <string_view>

#include "inspection/explain/explain.h"
#include "watch/series.h"
#include "watch/sources/sources.h"

namespace watch::sources {

namespace {

// The certificate blocks of a large bundle, counted as its steps arrive, so
// that one past the bound is refused having read little more than the blocks
// up to it, into memory that each step reuses. Its BEGIN lines are counted
// first, a search for their text alone, so that a bundle within the bound
// costs that search and no more. Once they are past the bound, or at their
// rate so far would be well past it by the file's end, the file is looked at
// again from its start and its blocks counted, by a pass that checks their
// bodies: a bundle that is plainly too large costs a second look at its start
// only, not at all of it.
class BlockCounter final : public reading::Preview {
 public:
  explicit BlockCounter(pem::VectorLevel level) : level_(level) {}

  size_t look(std::string_view text, uint64_t left) override {
    const size_t limit = kMaxSeriesPerFile + 1 - counted_;
    const pem::CertificateBlockCount step = blocks_ ? pem::countCompleteCertificateBlocks(text, limit, level_)
                                                    : pem::countArrivedCertificateBeginLines(text, limit);
    counted_ += step.certificates;
    if (blocks_) return over() ? kStop : step.end;
    taken_ += step.end;
    if (counted_ <= kMaxSeriesPerFile && !likelyOver(text.size() - step.end + left)) return step.end;
    blocks_ = true;
    counted_ = 0;
    return kAgain;
  }

  bool over() const { return blocks_ && counted_ > kMaxSeriesPerFile; }

 private:
  // Whether the BEGIN lines counted, at their rate, would be more than an
  // eighth past the bound once `rest` more bytes are counted.
  bool likelyOver(uint64_t rest) const {
    return taken_ > 0 && counted_ + counted_ * rest / taken_ > kMaxSeriesPerFile + kMaxSeriesPerFile / 8;
  }

  pem::VectorLevel level_;
  bool blocks_ = false;  // the blocks are counted, no longer the BEGIN lines
  size_t counted_ = 0;
  uint64_t taken_ = 0;  // the bytes whose BEGIN lines are counted
};

// Whether the bundle read whole holds more certificate blocks than the
// bound. Its BEGIN lines are counted first, a search for their text alone;
// only when they are past the bound are the blocks themselves counted, by a
// pass that checks their bodies and decodes nothing.
bool overTheBound(std::string_view data, pem::VectorLevel level) {
  return pem::countCertificateBeginLines(data, kMaxSeriesPerFile + 1) > kMaxSeriesPerFile &&
         pem::countCertificateBlocks(data, kMaxSeriesPerFile + 1, level) > kMaxSeriesPerFile;
}

// A bundle: one series per certificate block, ":N" and "certificate N".
// Each is added while its inspection is live, since its facts point into the
// buffers that the next block reuses; so a bundle past the bound reads 0
// before any block is parsed. One that gives none is one series under its
// own label, reading 0 with the reason.
bool addSeries(const Context& context) {
  inspection::InspectionBuffers& buffers = context.buffers;
  BlockCounter counter(buffers.vectorLevel);
  const WholeRead read = readWhole(context, counter);
  if (read != WholeRead::kWhole) return read == WholeRead::kReadsZero;
  SeriesList& series = context.series;
  if (counter.over() || overTheBound(buffers.data.view(), buffers.vectorLevel)) {
    series.add(context.file, "", "", {},
               "the file holds more than " + std::to_string(kMaxSeriesPerFile) +
                   " certificate blocks, more than a run publishes for one file");
    return true;
  }
  inspection::CertificateBlocks blocks(buffers);
  inspection::CertificateBlock certificate;
  std::string suffix;
  std::string detail;
  size_t i = 1;
  for (; blocks.next(certificate); ++i) {
    const std::string number = std::to_string(i);
    suffix.assign(1, ':').append(number);
    detail.assign("certificate ").append(number);
    series.add(context.file, suffix, detail, certificate.inspection, explain::explainCertificateBlock(certificate));
  }
  if (i == 1) {
    series.add(context.file, "", "", {},
               explain::explainNoCertificateBlock(buffers.data.view(), blocks) +
                   otherShapeAdvice(context, kBundle.keyword));
  }
  return true;
}

}  // namespace

constinit const Source kBundle{"bundle", {}, addSeries};

}  // namespace watch::sources
