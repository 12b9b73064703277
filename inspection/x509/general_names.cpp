/*
 * Checks the GeneralName forms that readGeneralName does not settle inline, and the list that
 * holds them. isValidGeneralNames takes one name after another through readGeneralName, which
 * passes tags other than the three IA5String ones to isValidOtherGeneralName, where a switch picks
 * the check. No state is kept, and the GeneralNameUse handed down matters to an iPAddress alone.
 */
#include "inspection/x509/general_names.h"

#include "inspection/der/der_values.h"
#include "inspection/x509/name.h"

namespace x509 {

namespace {

using der::contextSpecificConstructed;
using der::contextSpecificPrimitive;

// A netmask: some ones, then only zeros.
bool isContiguousMask(der::Input mask) {
  bool ended = false;
  for (uint8_t octet : mask) {
    if (ended) {
      if (octet != 0) return false;
    } else if (octet != 0xff) {
      auto zeros = static_cast<uint8_t>(~octet);
      // Ones then zeros invert to a low run of ones, which shares no bit with its successor: 0xf0
      // gives 0x0f & 0x10 = 0, while 0xf1 gives 0x0e & 0x0f, not 0. The sum is an int, so octet 0
      // gives 0xff & 0x100 and passes.
      if ((zeros & (zeros + 1)) != 0) return false;
      ended = true;
    }
  }
  return true;
}

bool isValidIpAddress(der::Input address, GeneralNameUse use) {
  if (use == GeneralNameUse::name) return address.size() == 4 || address.size() == 16;
  if (address.size() != 8 && address.size() != 32) return false;
  return isContiguousMask(address.skipFirst(address.size() / 2));
}

// OtherName ::= SEQUENCE { type-id OBJECT IDENTIFIER, value [0] EXPLICIT ANY }
bool isValidOtherName(der::Input contents) {
  der::Parser parser(contents);
  der::Input typeId;
  der::Input value;
  if (!parser.read(der::kOid, typeId) || !der::isValidOid(typeId) ||
      !parser.read(contextSpecificConstructed(0), value) || parser.hasMore()) {
    return false;
  }
  der::Parser explicitValue(value);
  der::Input any;
  return explicitValue.readRawTlv(any) && !explicitValue.hasMore();
}

// directoryName [4] Name, explicit because Name is a CHOICE.
bool isValidDirectoryName(der::Input contents) {
  der::Parser parser(contents);
  der::Input rdnSequence;
  return parser.read(der::kSequence, rdnSequence) && !parser.hasMore() && isWellFormedName(rdnSequence);
}

}  // namespace

bool isValidOtherGeneralName(der::Tag tag, der::Input value, GeneralNameUse use) {
  switch (tag) {
    case contextSpecificConstructed(0):  // otherName
      return isValidOtherName(value);
    // These two forms are accepted by tag alone, their contents unread.
    case contextSpecificConstructed(3):  // x400Address ORAddress
    case contextSpecificConstructed(5):  // ediPartyName EDIPartyName
      return true;
    case contextSpecificConstructed(4):  // directoryName
      return isValidDirectoryName(value);
    case contextSpecificPrimitive(7):  // iPAddress OCTET STRING
      return isValidIpAddress(value, use);
    case contextSpecificPrimitive(8):  // registeredID OBJECT IDENTIFIER
      return der::isValidOid(value);
    default:
      return false;
  }
}

// GeneralNames ::= SEQUENCE SIZE (1..MAX) OF GeneralName
bool isValidGeneralNames(der::Input contents) {
  der::Parser parser(contents);
  // Without this an empty list would skip the loop and pass.
  if (!parser.hasMore()) return false;
  while (parser.hasMore()) {
    if (!readGeneralName(parser, GeneralNameUse::name)) return false;
  }
  return true;
}

}  // namespace x509
