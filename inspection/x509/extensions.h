#pragma once

#include <cstdint>
#include <span>

#include "inspection/der/der.h"
#include "inspection/x509/refusal.h"

namespace x509 {

// An extension whose value the reader checks: one record each.
struct RecognisedExtension {
  der::Input oid;       // the contents of its extnID
  const char* name;     // as RFC 5280's ASN.1 names it, the field of a refusal
  const char* words;    // as the words name it
  bool mayBeCritical;
  // Refused::kNothing when `value`, its extnValue's contents, is well
  // formed; else the rule it breaks.
  Refused (*check)(der::Input value);
};

// Every recognised extension.
[[nodiscard]] std::span<const RecognisedExtension> recognisedExtensions();
// The recognised extension whose OID is `oid`, all of it; nullptr for any other.
[[nodiscard]] const RecognisedExtension* findRecognisedExtension(der::Input oid);

// Whether `extensions`, the contents of a version 3 certificate's
// [3] EXPLICIT field, is one non-empty Extensions SEQUENCE in which no
// extension occurs twice, no subject key identifier, authority key identifier
// or authority information access is marked critical, and each recognised
// extension's value is well formed. Unrecognised extensions, critical or not,
// are accepted without looking inside their values.
[[nodiscard]] bool checkExtensions(der::Input extensions, Refusal& refusal);
[[nodiscard]] bool checkExtensions(der::Input extensions);
// The same, also telling whether a basicConstraints extension says cA TRUE;
// `isCa` is written only on success.
[[nodiscard]] bool checkExtensions(der::Input extensions, Refusal& refusal, bool& isCa);

}  // namespace x509
