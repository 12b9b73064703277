#pragma once

#include "inspection/der/der.h"
#include "inspection/x509/refusal.h"

namespace x509 {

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
