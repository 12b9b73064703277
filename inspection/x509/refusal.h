#pragma once

#include <cstdint>

#include "inspection/der/der.h"

namespace x509 {

// The rule by which the certificate parser refused a certificate.
enum class Refused : uint8_t {
  kNothing,
  kLayout,             // an element missing, malformed, or not of the type its place wants
  kTrailingBytes,      // bytes after the certificate
  kVersion,            // a version other than 1, 2 or 3
  kNegativeSerial,
  kAlgorithmMismatch,  // the two signature algorithm identifiers differ
  kNameValueType,      // a name attribute value of a refused string type (`tag`)
  kNameValueText,      // a name attribute value whose bytes its type does not allow
  kTimeType,           // a time that is neither UTCTime nor GeneralizedTime (`tag`)
  kTimeNotCanonical,   // `detail` is the time's text, `why` the rule it breaks
  kUniqueIdInV1,
  kExtensionsNotV3,
  kKeyBits,            // key bits that are not whole octets
  kRsaParameters,      // RSA without NULL parameters
  kRsaModulus,         // an RSA modulus that is not a positive INTEGER
  kRsaExponent,        // an RSA exponent not positive or beyond 2^63 - 1
  kDsaParameters,      // Dss-Parms that are not three positive INTEGERs
  kDsaValue,           // a DSA public value that is not a positive INTEGER
  kEcParameters,       // EC parameters that do not name a curve
  kEcCurve,            // an EC curve other than the four (`detail` is its OID)
  kEcPoint,            // `value` is not an uncompressed point on the curve `detail` names
  kEd25519,            // an Ed25519 key with parameters or not 32 bytes long
  kExtensionRepeated,  // `detail` is the repeated OID
  kExtensionCritical,  // an extension that must not be critical is (`detail`)
  kNameConstraintsEmpty,
  kExtensionValue,     // the value of the recognised extension `detail` is malformed
  kSignatureValue,     // the signature is not a well-formed BIT STRING
};

// Why and where a certificate was refused. The parser writes it only on the
// failure path: the innermost rule that fails sets `rule` and `at`, and the
// enclosing reads name the field when no inner one has.
struct Refusal {
  Refused rule = Refused::kNothing;
  const uint8_t* at = nullptr;  // where in the DER the refused element starts
  der::Fault element;           // kLayout: why the DER reader refused the element
  der::Tag tag = 0;             // the tag found
  const char* field = nullptr;  // the field being read, as RFC 5280 names it
  const char* why = nullptr;    // kTimeNotCanonical: the rule of the canonical form
  der::Input detail;
  der::Input value;

  // Each returns false, for `return refusal.x(...);` at a failing read.
  [[gnu::cold]] bool refuse(Refused rule, const uint8_t* at, der::Input detail = {});
  // The element at the cursor of `parser` is missing, malformed or not the
  // `expected` one, or its contents break their type's rules, as the DER
  // reader tells.
  [[gnu::cold]] bool layout(const der::Parser& parser, der::Tag expected);
  [[gnu::cold]] bool inField(const char* name);
};

}  // namespace x509
