#include "inspection/crl/crl.h"
#include "watch/series.h"
#include "watch/sources/sources.h"

namespace watch::sources {

namespace {

constexpr std::string_view kKeyword = "crl";

// A CRL, PEM or DER: its one series, in the CRL families, with its
// thisUpdate and nextUpdate.
bool addSeries(const Context& context) {
  const WholeRead read = readWhole(context);
  if (read != WholeRead::kWhole) return read == WholeRead::kReadsZero;
  crl::CrlReading reading = readDerOrPemBlock<crl::CrlReading>(
      context, crl::isCrlLabel, crl::parseCrlDer, crl::readCrl,
      [](const crl::CrlReading& result) { return !result.readable; });
  if (!reading.readable) reading.error += otherShapeAdvice(context, kKeyword);
  context.series.addCrl(context.file, reading);
  return true;
}

}  // namespace

constinit const Source kCrl{kKeyword, {}, addSeries, true};

}  // namespace watch::sources
