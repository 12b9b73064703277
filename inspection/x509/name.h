#pragma once

#include <cstdint>

#include "inspection/der/der.h"

namespace x509 {

struct Refusal;

// The rules of an issuer's or subject's attribute value, each refusing the
// value of the attribute {oid}: X(rule, sentence), as refusal.h gathers them.
#define X509_NAME_VALUE "the name has a value the reader refuses: its {oid} is "
#define X509_NAME_REFUSALS(X)                                                                                  \
  X(kNameValueType,                                                                                            \
    X509_NAME_VALUE "{found}; only UTF8String, PrintableString, TeletexString, IA5String, NumericString and "  \
                    "BMPString are read")                                                                      \
  X(kNameValueUtf8, X509_NAME_VALUE "a UTF8String that is not valid UTF-8: {text}")                            \
  X(kNameValuePrintable, X509_NAME_VALUE "a PrintableString with a character outside that type's set: {text}") \
  X(kNameValueIa5, X509_NAME_VALUE "an IA5String with a byte above 0x7F: {text}")                              \
  X(kNameValueNumeric, X509_NAME_VALUE "a NumericString with a character other than a digit or space: {text}") \
  X(kNameValueBmp, X509_NAME_VALUE "a BMPString of an odd number of bytes")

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
