#include "watch/series.h"
#include "watch/sources/sources.h"

namespace watch::sources {

namespace {

// A file that is one DER certificate, as Windows exports a .cer: its one
// series, under its own label.
bool addSeries(const Context& context) {
  const WholeRead read = readWhole(context);
  if (read != WholeRead::kWhole) return read == WholeRead::kReadsZero;
  const std::string_view bytes = context.buffers.data.view();
  addContainedCertificate(context, "", "",
                          {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  return true;
}

}  // namespace

constinit const Source kDer{"der", {}, addSeries};

}  // namespace watch::sources
