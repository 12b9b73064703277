#include "watch/kept_inspection.h"

#include <utility>

#include "metrics/quote.h"
#include "watch/labels.h"

namespace watch {

namespace {

// Appends `name`'s text, quoted as a label value. A plain text is its own
// quoting and is written in place.
x509::NameTextNotes appendNameLabel(std::string& out, std::string& scratch, der::Input name) {
  out.push_back('"');
  const size_t start = out.size();
  const x509::NameTextNotes notes = x509::appendNameText(out, name);
  if (notes.plain) {
    out.push_back('"');
    return notes;
  }
  scratch.assign(out, start);
  out.resize(start - 1);
  metrics::appendQuotedLabelValue(out, scratch);
  return notes;
}

// A serial's text is hexadecimal digits and the cut mark: its own quoting.
void appendSerialLabel(std::string& out, der::Input serial) {
  out.append(",serial=\"");
  x509::appendSerialText(out, serial);
  out.push_back('"');
}

}  // namespace

void appendIdentityNoteLine(std::string& out, std::string_view path, std::string_view detail,
                            const IdentityNotes& notes) {
  appendSeriesName(out, path, detail);
  const struct {
    std::string_view which;
    const x509::NameTextNotes& notes;
  } names[] = {{"subject", notes.subject}, {"issuer", notes.issuer}};
  char separator = ':';
  for (const auto& name : names) {
    if (!name.notes.cut && !name.notes.notText) continue;
    out.push_back(separator);
    out += " its ";
    out += name.which;
    if (name.notes.notText) out += " holds bytes that are not text, published escaped";
    if (name.notes.cut && name.notes.notText) out += ",";
    if (name.notes.cut) out += " is longer than " + std::to_string(x509::kMaxIdentityTextBytes) + " bytes and was cut";
    separator = ';';
  }
}

KeptInspection keepInspection(const inspection::Inspection& inspection) {
  KeptInspection kept;
  kept.readable = inspection.readable;
  kept.notBefore = inspection.certificate.notBefore;
  kept.notAfter = inspection.certificate.notAfter;
  if (inspection.readable == 1) {
    std::string scratch;
    kept.notes = appendInfoLabels(kept.infoLabels, scratch, inspection.certificate);
  }
  return kept;
}

IdentityNotes appendInfoLabels(std::string& out, std::string& scratch, const x509::Certificate& certificate) {
  IdentityNotes notes;
  out.append(",subject=");
  notes.subject = appendNameLabel(out, scratch, certificate.subject);
  out.append(",issuer=");
  notes.issuer = appendNameLabel(out, scratch, certificate.issuer);
  appendSerialLabel(out, certificate.serial);
  return notes;
}

IdentityNotes InfoLabelWriter::append(std::string& out, const x509::Certificate& certificate) {
  IdentityNotes notes;
  out.append(",subject=");
  notes.subject = appendNameLabel(out, scratch_, certificate.subject);
  const der::Input issuer = certificate.issuer;
  const Issuer* known = nullptr;
  for (const Issuer& one : issuers_) {
    if (std::string_view(one.name) == issuer.text()) {
      known = &one;
      break;
    }
  }
  if (known == nullptr) {
    Issuer added;
    added.name.assign(issuer.text());
    added.labels = ",issuer=";
    added.notes = appendNameLabel(added.labels, scratch_, issuer);
    if (issuers_.size() < kIssuers) {
      issuers_.push_back(std::move(added));
      known = &issuers_.back();
    } else {
      issuers_[replaced_] = std::move(added);
      known = &issuers_[replaced_];
      replaced_ = (replaced_ + 1) % kIssuers;
    }
  }
  out.append(known->labels);
  notes.issuer = known->notes;
  appendSerialLabel(out, certificate.serial);
  return notes;
}

}  // namespace watch
