#include <vector>

#include "inspection/crl/crl.h"
#include "watch/series.h"
#include "watch/sources/sources.h"

namespace watch::sources {

namespace {

constexpr std::string_view kKeyword = "crl";

// A CRL, PEM or DER: its one series, in the CRL families, with its
// thisUpdate and nextUpdate.
bool addSeries(const Context& context) {
  const WholeRead read = readWhole(context, true);
  if (read != WholeRead::kWhole) return read == WholeRead::kReadsZero;
  const std::string_view bytes = context.buffers.data.view();
  std::vector<uint8_t> scratch;
  crl::CrlReading reading = crl::readCrl({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, scratch);
  if (!reading.readable) reading.error += otherShapeAdvice(context, kKeyword);
  context.series.addCrl(context.file, reading);
  return true;
}

}  // namespace

constinit const Source kCrl{kKeyword, {}, addSeries, true};

}  // namespace watch::sources
