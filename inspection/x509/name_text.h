#pragma once

#include <cstddef>
#include <string>

#include "inspection/der/der.h"

namespace x509 {

// The longest text a name or a serial number is written as; a longer one is
// cut at a character boundary and ends in "...", so that a hostile
// certificate cannot make a label of any length.
inline constexpr size_t kMaxIdentityTextBytes = 256;

// What writing a name's text had to do, for a log line, and whether the text
// is plain: printable ASCII without `"` or `\`, which label quoting keeps as
// it is.
struct NameTextNotes {
  bool cut = false;      // it was longer than kMaxIdentityTextBytes
  bool notText = false;  // octets that are no character were written escaped
  bool plain = true;
};

// Appends the Name whose contents (its RDNSequence's elements) are `name`, as
// `openssl x509 -nameopt RFC2253,-esc_msb` prints it: the last attribute
// first, "," between RDNs and "+" inside one, OpenSSL's short names (CN, O,
// emailAddress, ...) and the dotted OID with the value's DER in hexadecimal
// ("1.2.3.4=#0C0178") for any other, RFC 4514's escapes. The text is always
// valid UTF-8: BMPStrings are decoded, one-octet string types read as
// Latin-1, and control characters and octets that are no character written
// as "\XX". Bounded by kMaxIdentityTextBytes.
NameTextNotes appendNameText(std::string& out, der::Input name);
// The same text written at `out`, which has room for kMaxIdentityTextBytes;
// `size` is set to its length.
NameTextNotes writeNameText(char* out, size_t& size, der::Input name);

// Appends the serial number whose INTEGER contents are `serial` in upper-case
// hexadecimal, as `openssl x509 -serial` prints it ("00", "01", "80" for
// 00 80), bounded likewise.
void appendSerialText(std::string& out, der::Input serial);
// The same text written at `out`, which has room for kMaxIdentityTextBytes;
// returns its end.
char* writeSerialText(char* out, der::Input serial);

}  // namespace x509
