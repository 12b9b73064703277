#include <vector>

#include "inspection/crl/crl.h"
#include "inspection/der/der.h"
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
  const std::string_view bytes = context.buffers.data.view();
  const std::span<const uint8_t> file(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  // DER first; else the X509 CRL PEM block decoded in place, so that a file
  // at the read cap costs no second copy; else the reader says why it is
  // neither.
  const bool derFirst = !file.empty() && file[0] == der::kSequence;
  crl::CrlReading reading;
  if (derFirst) reading = crl::parseCrlDer(file);
  if (!derFirst || !reading.readable) {
    std::span<const uint8_t> der;
    std::vector<uint8_t> unused;
    if (findBlockInPlace(context, crl::isCrlLabel, der)) {
      reading = crl::parseCrlDer(der);
    } else if (!derFirst) {
      reading = crl::readCrl(file, unused);
    }
  }
  if (!reading.readable) reading.error += otherShapeAdvice(context, kKeyword);
  context.series.addCrl(context.file, reading);
  return true;
}

}  // namespace

constinit const Source kCrl{kKeyword, {}, addSeries, true};

}  // namespace watch::sources
