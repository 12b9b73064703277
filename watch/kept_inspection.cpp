/*
 * Turns a certificate's subject, issuer and serial into label text that outlives the certificate's
 * bytes, and words the note on names that were cut or escaped. Two routes write the same labels:
 * appendInfoLabels builds one whole string, while InfoLabelWriter writes subject and serial into
 * the caller's room and keeps the issuer's part aside for reuse. Both go through writeNameLabel
 * and writeSerialValue, so quoting stays the same. A change to the order or the heads must be made
 * for both routes.
 */
#include "watch/kept_inspection.h"

#include <cstring>
#include <utility>

#include "metrics/quote.h"
#include "watch/labels.h"

namespace watch {

namespace {

// Writes `head`, which opens a label's value, then `name`'s text quoted as
// that value, at `out`; returns the end. A plain text is its own quoting and
// is written in place.
char* writeNameLabel(char* out, std::string& scratch, std::string_view head, der::Input name,
                     x509::NameTextNotes& notes) {
  std::memcpy(out, head.data(), head.size());
  out += head.size();
  size_t size = 0;
  notes = x509::writeNameText(out, size, name);
  if (notes.plain) {
    out[size] = '"';
    return out + size + 1;
  }
  // The raw text is copied to `scratch` before its place is overwritten. The quoted form brings
  // its own opening quote, so it starts one byte back, over the one that ends `head`: after a
  // 9-byte head, 6 quoted bytes fill offsets 8 to 13 and the end is 14.
  scratch.clear();
  metrics::appendQuotedLabelValue(scratch, {out, size});
  std::memcpy(out - 1, scratch.data(), scratch.size());
  return out - 1 + scratch.size();
}

x509::NameTextNotes appendNameLabel(std::string& out, std::string& scratch, std::string_view head, der::Input name) {
  // The bound covers all three labels at their longest, so one name fits with room to spare.
  char text[kMaxInfoLabelBytes];
  x509::NameTextNotes notes;
  out.append(text, writeNameLabel(text, scratch, head, name, notes));
  return notes;
}

// Each head ends in its value's opening quote, which writeNameLabel relies on when it steps back.
// The heads are 10, 9 and 9 bytes; kMaxInfoLabelBytes allows 10 for each, so a longer one needs a
// larger bound.
constexpr std::string_view kSubjectHead = ",subject=\"";
constexpr std::string_view kIssuerHead = ",issuer=\"";
constexpr std::string_view kSerialHead = ",serial=\"";

// A serial's text is hexadecimal digits and the cut mark: its own quoting.
char* writeSerialValue(char* out, der::Input serial) {
  out = x509::writeSerialText(out, serial);
  *out = '"';
  return out + 1;
}

}  // namespace

void appendIdentityNoteLine(std::string& out, std::string_view path, std::string_view detail,
                            const IdentityNotes& notes) {
  appendSeriesName(out, path, detail);
  const struct {
    std::string_view which;
    const x509::NameTextNotes& notes;
  } names[] = {{"subject", notes.subject}, {"issuer", notes.issuer}};
  // A colon opens the first remark and a semicolon the second. With the subject cut and the issuer
  // escaped, the line reads ": its subject is longer than ...; its issuer holds ...". With no
  // notes, only the series' name is appended, and no newline is added in either case.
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
  // Names are read only from a readable certificate; otherwise the labels stay empty and the notes
  // unset, while both dates are copied as they are.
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
  // One byte more than the longest text, for the closing quote.
  char serial[x509::kMaxIdentityTextBytes + 1];
  out.append(serial, writeSerialValue(serial, certificate.serial));
  return notes;
}

// Looks the issuer up by its DER bytes and writes its labels on a miss. The reference returned
// holds only until the next call, which may move the vector's entries or replace this one.
const InfoLabelWriter::Issuer& InfoLabelWriter::issuer(der::Input name) {
  for (const Issuer& one : issuers_) {
    if (std::string_view(one.name) == name.text()) return one;
  }
  Issuer added;
  added.name.assign(name.text());
  // Takes room for the worst case, then keeps just the bytes written, the serial's head included.
  char* const room = issuerLabels_.room(kMaxInfoLabelBytes);
  char* const end = writeNameLabel(room, scratch_, kIssuerHead, name, added.notes);
  std::memcpy(end, kSerialHead.data(), kSerialHead.size());
  issuerLabels_.keep(static_cast<size_t>(end - room) + kSerialHead.size());
  // The arena and `issuerViews_` grow together, one entry for each miss, so one index serves both.
  // Neither shrinks here, which keeps indexes handed out earlier valid after their issuer is
  // replaced.
  added.labels = static_cast<uint32_t>(issuerViews_.size());
  issuerViews_.push_back(issuerLabels_[added.labels]);
  if (issuers_.size() < kIssuers) return issuers_.emplace_back(std::move(added));
  // Slots are replaced in turn, whether or not they were used lately: with 64 kept, the next new
  // issuer takes slot 0, the one after it slot 1, and after slot 63 comes 0 again.
  Issuer& replaced = issuers_[replaced_];
  replaced = std::move(added);
  replaced_ = (replaced_ + 1) % kIssuers;
  return replaced;
}

WrittenInfo InfoLabelWriter::write(char* out, const x509::Certificate& certificate, IdentityNotes& notes) {
  WrittenInfo written;
  written.subjectEnd = writeNameLabel(out, scratch_, kSubjectHead, certificate.subject, notes.subject);
  const Issuer& known = issuer(certificate.issuer);
  notes.issuer = known.notes;
  written.issuer = known.labels;
  // The serial goes straight after the subject, with no gap for the issuer. With 20 bytes of
  // subject and 5 of serial, `subjectEnd` is `out` + 20 and `end` is `out` + 25; a reader puts the
  // issuer's part between the two.
  written.end = writeSerialValue(written.subjectEnd, certificate.serial);
  return written;
}

}  // namespace watch
