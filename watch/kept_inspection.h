#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "inspection/inspect.h"
#include "inspection/x509/certificate.h"
#include "inspection/x509/name_text.h"
#include "metrics/quote.h"
#include "watch/text_arena.h"

namespace watch {

// What writing a series' names had to do to them, for the one log line that
// says so.
struct IdentityNotes {
  x509::NameTextNotes subject;
  x509::NameTextNotes issuer;
  bool any() const { return subject.cut || subject.notText || issuer.cut || issuer.notText; }
};

// The journal line of a readable series whose names had to be cut or
// escaped, named as its change lines name it and without the names' text:
//   "/etc/ssl/cert.pem": its subject is longer than 256 bytes and was cut
void appendIdentityNoteLine(std::string& out, std::string_view path, std::string_view detail,
                            const IdentityNotes& notes);

// What a series needs of an inspection, kept past the bytes it was made
// from: an Inspection's spans point into them, and a kubeconfig's embedded
// certificates are decoded inside the YAML parser's buffer.
struct KeptInspection {
  int readable = 0;  // 1 or 0
  int64_t notBefore = 0;
  int64_t notAfter = 0;
  std::string infoLabels;  // as appendInfoLabels writes them; empty when it reads 0
  IdentityNotes notes;
};

KeptInspection keepInspection(const inspection::Inspection& inspection);

// Appends the info series' labels of `certificate` after the file label:
// ,subject="...",issuer="...",serial="...", each value quoted as a label
// value; `scratch` holds a value's text before it is quoted.
IdentityNotes appendInfoLabels(std::string& out, std::string& scratch, const x509::Certificate& certificate);

// The most bytes appendInfoLabels writes: three label heads, a name's text
// quoted with each byte escaped at worst twice, and a serial's text closed by
// its quote.
inline constexpr size_t kMaxInfoLabelBytes =
    3 * 10 + 2 * (metrics::kMaxEscapedBytesPerByte * x509::kMaxIdentityTextBytes + 2) + x509::kMaxIdentityTextBytes + 1;

// Where InfoLabelWriter::write put a series' info labels: its subject's part
// up to `subjectEnd`, then straight after it the serial's part, up to `end`.
// The issuer's part, which the line has between them, is the writer's
// issuerLabels(issuer).
struct WrittenInfo {
  char* subjectEnd;
  char* end;
  uint32_t issuer;
};

// appendInfoLabels for a whole run, written in place: a handful of
// authorities issue most of a node's certificates, so the issuer's labels are
// kept by the issuer's DER, written once for each and kept apart from the
// series' own parts.
class InfoLabelWriter {
 public:
  // Writes the subject's and the serial's labels at `out`, which has room for
  // kMaxInfoLabelBytes.
  WrittenInfo write(char* out, const x509::Certificate& certificate, IdentityNotes& notes);
  // ,issuer="...",serial=" : what follows the subject up to the serial's text.
  std::string_view issuerLabels(uint32_t issuer) const { return issuerViews_[issuer]; }

 private:
  // Enough for the authorities of a node; past it, the oldest gives way.
  static constexpr size_t kIssuers = 64;
  struct Issuer {
    std::string name;  // the Name's DER contents
    uint32_t labels;   // its index in issuerLabels_
    x509::NameTextNotes notes;
  };
  const Issuer& issuer(der::Input name);
  std::vector<Issuer> issuers_;
  size_t replaced_ = 0;  // the next one to give way when they are kIssuers
  // For the whole run: the series written refer to them past their issuer's
  // giving way. An issuer given way and met again is kept again, at most once
  // for each certificate, as it was within each series' labels.
  TextArena issuerLabels_;
  std::vector<std::string_view> issuerViews_;  // each one's text, found at once by each line
  std::string scratch_;
};

}  // namespace watch
