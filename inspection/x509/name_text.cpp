#include "inspection/x509/name_text.h"

namespace x509 {

namespace {

void appendHex(std::string& out, der::Input bytes) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  for (const uint8_t byte : bytes) {
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0xf]);
  }
}

}  // namespace

// A stand-in until the names are written out: their DER in hexadecimal.
void appendNameText(std::string& out, der::Input name) {
  appendHex(out, name.first(name.size() < kMaxIdentityTextBytes / 2 ? name.size() : kMaxIdentityTextBytes / 2));
}

void appendSerialText(std::string& out, der::Input serial) {
  if (serial.size() > 1 && serial.front() == 0) serial = serial.skipFirst(1);
  appendHex(out, serial);
}

}  // namespace x509
