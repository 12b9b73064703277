#include <string>

#include "inspection/jks/jks.h"
#include "metrics/quote.h"
#include "watch/passphrase.h"
#include "watch/series.h"
#include "watch/sources/sources.h"

namespace watch::sources {

namespace {

constexpr std::string_view kKeyword = "jks";

// A JKS or JCEKS keystore: one series per trusted certificate, ":ALIAS" and
// "alias \"ALIAS\"", and per certificate of a key entry's chain, ":ALIAS:N"
// and "alias \"ALIAS\" certificate N". Without a passphrase file its
// certificates are read all the same; with one, a digest that does not
// verify makes it read 0. One that gives none is one series under its own
// label, reading 0 with the reason.
bool addSeries(const Context& context) {
  const WholeRead read = readWhole(context);
  if (read != WholeRead::kWhole) return read == WholeRead::kReadsZero;
  Passphrase passphrase;
  bool given = false;
  if (!readGivenPassphrase(context, passphrase, given)) return true;
  const jks::KeystoreReading reading = jks::readKeystore(fileBytes(context), {given, passphrase.bytes()});
  passphrase = {};
  if (!reading.error.empty()) {
    context.series.add(context.file, "", "", {}, reading.error + otherShapeAdvice(context, kKeyword));
    return true;
  }
  if (reading.certificates.empty()) {
    const size_t keys = reading.privateKeys + reading.secretKeys;
    std::string reason = "the keystore holds no certificate";
    if (keys != 0) reason.append(", only ").append(std::to_string(keys)).append(" key entries without one");
    context.series.add(context.file, "", "", {}, reason);
    return true;
  }
  std::string suffix;
  std::string detail;
  for (const jks::KeystoreCertificate& certificate : reading.certificates) {
    suffix.assign(1, ':').append(certificate.name);
    detail.assign("alias ");
    metrics::appendQuotedLabelValue(detail, certificate.name);
    if (certificate.position != 0) {
      const std::string number = std::to_string(certificate.position);
      suffix.append(1, ':').append(number);
      detail.append(" certificate ").append(number);
    }
    addContainedCertificate(context, suffix, detail, certificate.der);
  }
  return true;
}

}  // namespace

constinit const Source kJks{kKeyword, kKeystoreOptions, addSeries};

}  // namespace watch::sources
