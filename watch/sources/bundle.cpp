#include <string>

#include "inspection/explain/explain.h"
#include "watch/series.h"
#include "watch/sources/sources.h"

namespace watch::sources {

namespace {

// A bundle: one series per certificate block, ":N" and "certificate N".
// Each is added while its inspection is live, since its facts point into the
// buffers that the next block reuses; so a bundle past the bound reads 0
// before any block is parsed. Its BEGIN lines are counted first, a search for
// their text alone; only when they are past the bound are the blocks
// themselves counted, by a pass that checks their bodies and decodes
// nothing. One that gives none is one series under its own label, reading 0
// with the reason.
bool addSeries(const Context& context) {
  const WholeRead read = readWhole(context);
  if (read != WholeRead::kWhole) return read == WholeRead::kReadsZero;
  inspection::InspectionBuffers& buffers = context.buffers;
  SeriesList& series = context.series;
  const std::string_view data = buffers.data.view();
  if (pem::countCertificateBeginLines(data, kMaxSeriesPerFile + 1) > kMaxSeriesPerFile &&
      pem::countCertificateBlocks(data, kMaxSeriesPerFile + 1, buffers.vectorLevel) > kMaxSeriesPerFile) {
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
