#pragma once

#include "inspection/der/der.h"
#include "inspection/x509/refusal.h"

namespace x509 {

// Whether `rdnSequence`, the contents of a Name SEQUENCE, is a well-formed
// RDNSequence whose attribute values are all strings of an accepted type,
// valid for that type. An empty Name is accepted: certificates that carry
// their identity only in the subject alternative name have one.
[[nodiscard]] bool isValidName(der::Input rdnSequence, Refusal& refusal);
[[nodiscard]] bool isValidName(der::Input rdnSequence);

// The same layout with attribute values of any type, for names that stand
// inside extensions.
[[nodiscard]] bool isWellFormedName(der::Input rdnSequence);
// Whether `rdn`, the contents of a RelativeDistinguishedName SET, holds one or
// more attributes, their values of any type.
[[nodiscard]] bool isWellFormedRdn(der::Input rdn);

// Whether `text` is well-formed UTF-8 (shortest forms, no surrogates, at most
// U+10FFFF).
[[nodiscard]] bool isValidUtf8(der::Input text);

}  // namespace x509
