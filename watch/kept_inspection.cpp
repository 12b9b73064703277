#include "watch/kept_inspection.h"

#include "inspection/x509/name_text.h"
#include "metrics/quote.h"

namespace watch {

KeptInspection keepInspection(const inspection::Inspection& inspection) {
  KeptInspection kept;
  kept.readable = inspection.readable;
  kept.notBefore = inspection.certificate.notBefore;
  kept.notAfter = inspection.certificate.notAfter;
  if (inspection.readable == 1) {
    std::string scratch;
    appendInfoLabels(kept.infoLabels, scratch, inspection.certificate);
  }
  return kept;
}

void appendInfoLabels(std::string& out, std::string& scratch, const x509::Certificate& certificate) {
  scratch.clear();
  x509::appendNameText(scratch, certificate.subject);
  out.append(",subject=");
  metrics::appendQuotedLabelValue(out, scratch);
  scratch.clear();
  x509::appendNameText(scratch, certificate.issuer);
  out.append(",issuer=");
  metrics::appendQuotedLabelValue(out, scratch);
  scratch.clear();
  x509::appendSerialText(scratch, certificate.serial);
  out.append(",serial=");
  metrics::appendQuotedLabelValue(out, scratch);
}

}  // namespace watch
