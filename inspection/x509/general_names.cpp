/*
 * Validates X.509 GeneralName elements, singly or as a whole list. The reader takes one element,
 * picks a check by its complete tag and moves the caller's parser on only if the check passes. The
 * list check repeats this until the input is used up. The caller's stated use affects iPAddress
 * alone, where it selects between a bare address and an address with mask.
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
      // The zeros of a valid octet form a block of low bits, so adding 1 shares no bit with them:
      // f0 gives 0f & 10 = 0, but f5 gives 0a & 0b = 0a. The cast drops the high bits that ~ sets
      // after promotion to int; with them f0 would fail.
      auto zeros = static_cast<uint8_t>(~octet);
      if ((zeros & (zeros + 1)) != 0) return false;
      ended = true;
    }
  }
  return true;
}

bool isValidIpAddress(der::Input address, GeneralNameUse use) {
  if (use == GeneralNameUse::name) return address.size() == 4 || address.size() == 16;
  if (address.size() != 8 && address.size() != 32) return false;
  // The second half is the mask: 0a 00 00 00 ff 00 00 00 leaves ff 00 00 00.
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

bool readGeneralName(der::Parser& parser, GeneralNameUse use) {
  // Work on a copy, so that a refusal leaves the caller's parser in front of the element.
  der::Parser copy = parser;
  der::Tag tag = 0;
  der::Input value;
  if (!copy.readTagAndValue(tag, value)) return false;
  bool ok = false;
  switch (tag) {
    case contextSpecificConstructed(0):  // otherName
      ok = isValidOtherName(value);
      break;
    case contextSpecificPrimitive(1):  // rfc822Name IA5String
    case contextSpecificPrimitive(2):  // dNSName IA5String
    case contextSpecificPrimitive(6):  // uniformResourceIdentifier IA5String
      ok = der::isAscii(value);
      break;
    case contextSpecificConstructed(3):  // x400Address ORAddress
    case contextSpecificConstructed(5):  // ediPartyName EDIPartyName
      ok = true;
      break;
    case contextSpecificConstructed(4):  // directoryName
      ok = isValidDirectoryName(value);
      break;
    case contextSpecificPrimitive(7):  // iPAddress OCTET STRING
      ok = isValidIpAddress(value, use);
      break;
    case contextSpecificPrimitive(8):  // registeredID OBJECT IDENTIFIER
      ok = der::isValidOid(value);
      break;
    // Also reached by a known number in the wrong form, such as a constructed [2].
    default:
      ok = false;
  }
  if (!ok) return false;
  parser = copy;
  return true;
}

// GeneralNames ::= SEQUENCE SIZE (1..MAX) OF GeneralName
bool isValidGeneralNames(der::Input contents) {
  der::Parser parser(contents);
  // Needed because the loop below would accept an empty list.
  if (!parser.hasMore()) return false;
  while (parser.hasMore()) {
    if (!readGeneralName(parser, GeneralNameUse::name)) return false;
  }
  return true;
}

}  // namespace x509
