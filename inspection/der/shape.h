#pragma once

#include <string>

#include "inspection/der/der.h"
#include "inspection/der/der_values.h"

namespace der {

// Whether `bytes` are exactly one well-formed DER SEQUENCE, nothing before or
// after it: what a file holding one DER structure looks like.
[[nodiscard]] bool isOneSequence(Input bytes);

// The reader's sentence for `fault` with its braces filled in plain words,
// for the layers that report a refusal without the explanations above them.
std::string describeFault(const Fault& fault);

// A tag in words: "a SEQUENCE", "an INTEGER", "a [0] element".
std::string describeTag(Tag tag);

}  // namespace der

namespace der {

// Whether the reader refused an element only for a rule that BER relaxes
// (an indefinite length, a length not in its shortest form), so that the
// bytes may be BER that a BER reader would take.
[[nodiscard]] constexpr bool isBerOnly(Reason reason) {
  return reason == Reason::kIndefiniteLength || reason == Reason::kLengthLeadingZero ||
         reason == Reason::kLengthNotShortForm;
}

}  // namespace der
