#include <string>

#include "inspection/explain/explain.h"
#include "watch/series.h"
#include "watch/sources/sources.h"

namespace watch::sources {

namespace {

// A bundle: one series per certificate block, ":N" and "certificate N".
// Each is added while its inspection is live, since its facts point into the
// buffers that the next block reuses; so the blocks are counted first, by a
// pass that decodes nothing, and a bundle past the bound reads 0 before any
// is parsed. One that gives none is one series under its own label, reading
// 0 with the reason.
bool addSeries(const Context& context) {
  const WholeRead read = readWhole(context);
  if (read != WholeRead::kWhole) return read == WholeRead::kReadsZero;
  inspection::InspectionBuffers& buffers = context.buffers;
  SeriesList& series = context.series;
  const size_t count = pem::countCertificateBlocks(buffers.data.view(), kMaxSeriesPerFile + 1, buffers.vectorLevel);
  if (count > kMaxSeriesPerFile) {
    series.add(context.file, "", "", {},
               "the file holds more than " + std::to_string(kMaxSeriesPerFile) +
                   " certificate blocks, more than a run publishes for one file");
    return true;
  }
  inspection::CertificateBlocks blocks(buffers);
  inspection::CertificateBlock certificate;
  if (count == 0) {
    while (blocks.next(certificate)) {
    }
    series.add(context.file, "", "", {},
               explain::explainNoCertificateBlock(buffers.data.view(), blocks) + otherShapeAdvice(context, kBundle.keyword));
    return true;
  }
  std::string suffix;
  std::string detail;
  for (size_t i = 1; blocks.next(certificate); ++i) {
    const std::string number = std::to_string(i);
    suffix.assign(1, ':').append(number);
    detail.assign("certificate ").append(number);
    series.add(context.file, suffix, detail, certificate.inspection, explain::explainCertificateBlock(certificate));
  }
  return true;
}

}  // namespace

constinit const Source kBundle{"bundle", {}, addSeries};

}  // namespace watch::sources
