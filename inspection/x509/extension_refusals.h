#pragma once

// The rules of the extensions, each naming the extension {oid}: X(rule,
// sentence), as refusal.h gathers them.
#define X509_EXTENSION_REFUSALS(X)                                                                     \
  X(kExtensionRepeated, "the extension {oid} occurs twice")                                            \
  X(kExtensionRepeatedAmongMany, "an extension occurs twice")                                          \
  X(kExtensionCritical, "the extension {oid} is marked critical, which RFC 5280 forbids for it")       \
  X(kNameConstraintsEmpty, "the name constraints extension is empty: it permits and excludes nothing") \
  X(kExtensionValue, "the value of the extension {oid} is malformed")
