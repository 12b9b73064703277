#include <string>

#include "inspection/pkcs12/pkcs12.h"
#include "metrics/quote.h"
#include "watch/passphrase.h"
#include "watch/series.h"
#include "watch/sources/sources.h"

namespace watch::sources {

namespace {

constexpr std::string_view kKeyword = "pkcs12";

// A PKCS#12 keystore: one series per certificate, ":ALIAS" and
// "alias \"ALIAS\"" where its bag has a friendlyName, else ":N" and
// "certificate N", N its place among the keystore's certificates. One that
// gives none is one series under its own label, reading 0 with the reason.
bool addSeries(const Context& context) {
  const WholeRead read = readWhole(context);
  if (read != WholeRead::kWhole) return read == WholeRead::kReadsZero;
  Passphrase passphrase;
  bool given = false;
  if (!readGivenPassphrase(context, passphrase, given)) return true;
  pkcs12::Scratch scratch;
  pkcs12::Limits limits;
  limits.maxScratchBytes = kMaxKeystoreScratchBytes;
  const pkcs12::ContainerReading reading =
      pkcs12::readPkcs12(fileBytes(context), {passphrase.bytes(), given}, scratch, limits);
  passphrase = {};
  if (!reading.error.empty()) {
    context.series.add(context.file, "", "", {}, reading.error + otherShapeAdvice(context, kKeyword));
    return true;
  }
  std::string suffix;
  std::string detail;
  for (size_t i = 0; i < reading.certificates.size(); ++i) {
    const pkcs12::ContainedCertificate& certificate = reading.certificates[i];
    if (certificate.name.empty()) {
      const std::string number = std::to_string(i + 1);
      suffix.assign(1, ':').append(number);
      detail.assign("certificate ").append(number);
    } else {
      suffix.assign(1, ':').append(certificate.name);
      detail.assign("alias ");
      metrics::appendQuotedLabelValue(detail, certificate.name);
    }
    addContainedCertificate(context, suffix, detail, certificate.der);
  }
  return true;
}

}  // namespace

constinit const Source kPkcs12{kKeyword, kKeystoreOptions, addSeries};

}  // namespace watch::sources
