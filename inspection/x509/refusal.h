#pragma once

#include <cstddef>
#include <cstdint>

// Each part's rules are listed in its own small header beside its check,
// which holds the list alone, so that this one gathers them without
// including any part's header and every part's header includes this one.
#include "inspection/der/der.h"
#include "inspection/x509/certificate_refusals.h"
#include "inspection/x509/extension_refusals.h"
#include "inspection/x509/name_refusals.h"
#include "inspection/x509/public_key_refusals.h"
#include "inspection/x509/time_refusals.h"

namespace x509 {

// The DER reader refused an element, or its contents broke their type's
// rules: {element} is the reader's sentence (der::sentence).
#define X509_LAYOUT_REFUSALS(X) X(kLayout, "the DER is malformed: {element}")

// Every rule by which the certificate parser refuses a certificate, gathered
// from the lists beside the checks that raise them: X(rule, sentence). A
// sentence shows the refusal's details between braces: {found} the tag found
// ({found-kind} without its article), {text} the bytes quoted, {oid} the OID
// and its name, {integer} the INTEGER's value, {length} a number of bytes,
// {curve} and {coordinate} the name and coordinate size of the curve {oid}
// names, and {curves} the curves the probe reads.
#define X509_REFUSALS(X)                                                                               \
  X509_LAYOUT_REFUSALS(X)                                                                              \
  X509_CERTIFICATE_REFUSALS(X) X509_NAME_REFUSALS(X) X509_TIME_REFUSALS(X) X509_PUBLIC_KEY_REFUSALS(X) \
  X509_EXTENSION_REFUSALS(X)

enum class Refused : uint8_t {
  kNothing,
#define X509_RULE(rule, sentence) rule,
  X509_REFUSALS(X509_RULE)
#undef X509_RULE
};

inline constexpr const char* kRefusalSentences[] = {
    "the certificate was refused",
#define X509_SENTENCE(rule, sentence) sentence,
    X509_REFUSALS(X509_SENTENCE)
#undef X509_SENTENCE
};

// The sentence of `rule`, with the braces a Refusal fills.
constexpr const char* sentence(Refused rule) { return kRefusalSentences[static_cast<size_t>(rule)]; }

// Why and where a certificate was refused. The parser writes it only on the
// failure path: the innermost rule that fails sets `rule`, `at` and the
// details its sentence shows, and the enclosing reads name the field when no
// inner one has.
struct Refusal {
  Refused rule = Refused::kNothing;
  const uint8_t* at = nullptr;  // where in the DER the refused element starts
  const char* field = nullptr;  // the field being read, as RFC 5280 names it
  der::Fault element;           // kLayout: why the DER reader refused the element
  // The details the sentences show.
  der::Tag found = 0;
  size_t length = 0;
  der::Input oid;
  der::Input text;
  der::Input integer;

  // Each returns false, for `return refusal.x(...);` at a failing read.
  [[gnu::cold]] bool refuse(Refused rule, const uint8_t* at);
  // The same, for a rule whose sentence shows {oid}.
  [[gnu::cold]] bool refuse(Refused rule, const uint8_t* at, der::Input oid);
  // The element at the cursor of `parser` is missing, malformed or not the
  // `expected` one, or its contents break their type's rules, as the DER
  // reader tells.
  [[gnu::cold]] bool layout(const der::Parser& parser, der::Tag expected);
  [[gnu::cold]] bool inField(const char* name);
};

}  // namespace x509
