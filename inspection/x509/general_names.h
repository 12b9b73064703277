#pragma once

#include "inspection/der/der.h"

namespace x509 {

// Where a GeneralName stands decides what an iPAddress holds: an address, or
// in a name constraint an address followed by a mask of the same length.
enum class GeneralNameUse { name, constraint };

// Reads one GeneralName. rfc822Name, dNSName and uniformResourceIdentifier
// must be ASCII; an iPAddress 4 or 16 bytes long (8 or 32 with a contiguous
// mask in a constraint); a registeredID a well-formed OID. The other forms are
// only checked to be well-formed elements of the right kind.
[[nodiscard]] bool readGeneralName(der::Parser& parser, GeneralNameUse use);

// Whether `contents`, the inside of a GeneralNames SEQUENCE (or of an
// implicit tag standing for one), holds one or more valid GeneralNames.
[[nodiscard]] bool isValidGeneralNames(der::Input contents);

}  // namespace x509
