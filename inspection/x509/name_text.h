#pragma once

#include <cstddef>
#include <string>

#include "inspection/der/der.h"

namespace x509 {

// The longest text a name or a serial number is written as; a longer one is
// cut at a character boundary and ends in "...", so that a hostile
// certificate cannot make a label of any length.
inline constexpr size_t kMaxIdentityTextBytes = 256;

// Appends the Name whose contents (its RDNSequence's elements) are `name`, as
// RFC 4514 writes it (`openssl x509 -nameopt RFC2253`): the last RDN first.
// A value that is not text is written escaped, never raw.
void appendNameText(std::string& out, der::Input name);

// Appends the serial number whose INTEGER contents are `serial` in upper-case
// hexadecimal, as `openssl x509 -serial` prints it.
void appendSerialText(std::string& out, der::Input serial);

}  // namespace x509
