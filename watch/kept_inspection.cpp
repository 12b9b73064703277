#include "watch/kept_inspection.h"

#include <utility>

#include "metrics/quote.h"
#include "watch/labels.h"

namespace watch {

namespace {

// Appends `head`, which opens a label's value, then `name`'s text quoted as
// that value. A plain text is its own quoting and is written in place.
x509::NameTextNotes appendNameLabel(std::string& out, std::string& scratch, std::string_view head, der::Input name) {
  out.append(head);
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

constexpr std::string_view kSubjectHead = ",subject=\"";
constexpr std::string_view kIssuerHead = ",issuer=\"";
constexpr std::string_view kSerialHead = ",serial=\"";

// A serial's text is hexadecimal digits and the cut mark: its own quoting.
void appendSerialValue(std::string& out, der::Input serial) {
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
  notes.subject = appendNameLabel(out, scratch, kSubjectHead, certificate.subject);
  notes.issuer = appendNameLabel(out, scratch, kIssuerHead, certificate.issuer);
  out.append(kSerialHead);
  appendSerialValue(out, certificate.serial);
  return notes;
}

IdentityNotes InfoLabelWriter::append(std::string& out, const x509::Certificate& certificate) {
  IdentityNotes notes;
  notes.subject = appendNameLabel(out, scratch_, kSubjectHead, certificate.subject);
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
    added.notes = appendNameLabel(added.labels, scratch_, kIssuerHead, issuer);
    added.labels.append(kSerialHead);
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
  appendSerialValue(out, certificate.serial);
  return notes;
}

}  // namespace watch
