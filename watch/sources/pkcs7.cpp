#include <string>

#include "inspection/pkcs7/pkcs7.h"
#include "watch/series.h"
#include "watch/sources/sources.h"

namespace watch::sources {

namespace {

constexpr std::string_view kKeyword = "pkcs7";

// A certificates-only PKCS#7 bundle (.p7b), DER or PEM: one series per
// certificate, ":N" and "certificate N". One that gives none is one series
// under its own label, reading 0 with the reason.
bool addSeries(const Context& context) {
  const WholeRead read = readWhole(context);
  if (read != WholeRead::kWhole) return read == WholeRead::kReadsZero;
  const pkcs7::Pkcs7Reading reading = readDerOrPemBlock<pkcs7::Pkcs7Reading>(
      context, pkcs7::isPkcs7Label, pkcs7::readPkcs7Der, pkcs7::readPkcs7,
      [](const pkcs7::Pkcs7Reading& result) { return !result.error.empty(); });
  if (!reading.error.empty() || reading.certificates.empty()) {
    context.series.add(context.file, "", "", {},
                       (reading.error.empty() ? std::string("the PKCS#7 bundle holds no certificate") : reading.error) +
                           otherShapeAdvice(context, kKeyword));
    return true;
  }
  std::string suffix;
  std::string detail;
  for (size_t i = 0; i < reading.certificates.size(); ++i) {
    const std::string number = std::to_string(i + 1);
    suffix.assign(1, ':').append(number);
    detail.assign("certificate ").append(number);
    addContainedCertificate(context, suffix, detail, reading.certificates[i].der);
  }
  return true;
}

}  // namespace

constinit const Source kPkcs7{kKeyword, {}, addSeries};

}  // namespace watch::sources
