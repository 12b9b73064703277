#pragma once

#include "inspection/der/der.h"
#include "inspection/der/der_values.h"

namespace x509 {

// Where a GeneralName stands decides what an iPAddress holds: an address, or
// in a name constraint an address followed by a mask of the same length.
enum class GeneralNameUse { name, constraint };

// Whether `value`, read with `tag`, is a valid GeneralName other than the
// three IA5String forms.
[[nodiscard]] bool isValidOtherGeneralName(der::Tag tag, der::Input value, GeneralNameUse use);

// Reads one GeneralName. rfc822Name, dNSName and uniformResourceIdentifier
// must be ASCII; an iPAddress 4 or 16 bytes long (8 or 32 with a contiguous
// mask in a constraint); a registeredID a well-formed OID. The other forms are
// only checked to be well-formed elements of the right kind. Inline for the
// IA5String forms, which nearly all names take.
[[nodiscard]] inline bool readGeneralName(der::Parser& parser, GeneralNameUse use) {
  der::Parser copy = parser;
  der::Tag tag = 0;
  der::Input value;
  if (!copy.readTagAndValue(tag, value)) return false;
  bool ok = false;
  switch (tag) {
    case der::contextSpecificPrimitive(1):  // rfc822Name IA5String
    case der::contextSpecificPrimitive(2):  // dNSName IA5String
    case der::contextSpecificPrimitive(6):  // uniformResourceIdentifier IA5String
      ok = der::isAscii(value);
      break;
    default:
      ok = isValidOtherGeneralName(tag, value, use);
  }
  if (!ok) return false;
  parser = copy;
  return true;
}

// Whether `contents`, the inside of a GeneralNames SEQUENCE (or of an
// implicit tag standing for one), holds one or more valid GeneralNames.
[[nodiscard]] bool isValidGeneralNames(der::Input contents);

}  // namespace x509
