#include "inspection/explain/refusal_words.h"
#include "watch/series.h"
#include "watch/sources/sources.h"

namespace watch::sources {

namespace {

constexpr std::string_view kKeyword = "der";

// A file that is one DER certificate, as Windows exports a .cer: its one
// series, under its own label.
bool addSeries(const Context& context) {
  const WholeRead read = readWhole(context);
  if (read != WholeRead::kWhole) return read == WholeRead::kReadsZero;
  const std::span<const uint8_t> der = fileBytes(context);
  inspection::Inspection inspection;
  x509::Refusal refusal;
  if (x509::parseCertificate(der, inspection.certificate, refusal)) {
    inspection.readable = 1;
    context.series.add(context.file, "", "", inspection, "");
    return true;
  }
  context.series.add(context.file, "", "", {},
                     explain::describeRefusal(refusal, der, "the file") + otherShapeAdvice(context, kKeyword));
  return true;
}

}  // namespace

constinit const Source kDer{kKeyword, {}, addSeries};

}  // namespace watch::sources
