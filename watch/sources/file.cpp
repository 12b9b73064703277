#include "inspection/explain/explain.h"
#include "watch/series.h"
#include "watch/sources/sources.h"

namespace watch::sources {

namespace {

// A certificate file: its first certificate is its one series, under its
// own label.
bool addSeries(const Context& context) {
  const inspection::InspectionDetail detail =
      inspection::inspectCertificateDetailedAt(context.openedIn(), context.opened(), context.buffers);
  if (notThere(detail.read, context)) return false;
  const inspection::Inspection& inspection = detail.inspection;
  context.series.add(
      context.file, "", "", inspection,
      inspection.readable == 1 ? std::string() : explain::explainInspectionWithAdvice(context.path, detail, context.buffers));
  return true;
}

}  // namespace

constinit const Source kFile{"", {}, addSeries};

}  // namespace watch::sources
