/*
 * Reads a certificate revocation list from DER or PEM into a CrlReading, or into one sentence
 * telling why it was refused. readCrl picks the encoding and hands the DER to parseCrlDer, which
 * runs a Walk over the fields in their encoded order. The Walk's readers advance the parser they
 * are given; on failure they store the sentence in the shared reading and return false, which the
 * callers pass straight up. Copies of a parser taken before a read keep the position that an error
 * reports. A refused CRL gives back its error and none of the values gathered so far.
 */
#include "inspection/crl/crl.h"

#include "inspection/der/der.h"
#include "inspection/der/der_values.h"
#include "inspection/der/shape.h"
#include "inspection/pem/labelled.h"
#include "inspection/pem/vector_level.h"
#include "inspection/x509/name.h"
#include "inspection/x509/refusal.h"
#include "inspection/x509/time.h"

namespace crl {

namespace {

// The encoded version number is one less than the version's name, so version 2 is written as 1.
constexpr int64_t kV2 = 1;

// Makes bytes from the file fit for an error message: printable ASCII stays, while quotes,
// backslashes and other octets become hex escapes, a line feed for instance \x0a.
std::string quote(der::Input text) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "\"";
  size_t shown = 0;
  for (uint8_t c : text) {
    // The limit counts input octets, not output characters: 80 octets are shown in full, and the
    // 81st ends the text with dots after the closing quote.
    if (++shown > 80) return out + "\"...";
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      // The array has no terminating zero, so the append must give its size, 4.
      const char escaped[] = {'\\', 'x', kDigits[c >> 4], kDigits[c & 15]};
      out.append(escaped, sizeof escaped);
    }
  }
  return out + "\"";
}

// Octets carry seven bits of an arc each, the high bit meaning that more follow. For example 2a 86
// 48 gives 42, split into 1.2, then 6 * 128 + 72 = 840, so 1.2.840.
std::string dottedOid(der::Input oid) {
  std::string out;
  uint64_t arc = 0;
  bool first = true;
  for (uint8_t octet : oid) {
    arc = arc << 7 | (octet & 0x7fu);
    if (octet & 0x80) continue;
    if (first) {
      // The first number packs two arcs as 40 * top + second. Under top 2 the second arc may
      // exceed 39, so 80 and above belong to 2: 85 reads as 2.5.
      const uint64_t top = arc < 40 ? 0 : arc < 80 ? 1 : 2;
      out.append(std::to_string(top)).append(".").append(std::to_string(arc - 40 * top));
      first = false;
    } else {
      out.append(".").append(std::to_string(arc));
    }
    arc = 0;
  }
  return out;
}

// The sentence of a name or time rule that x509 reports, its braces filled.
std::string describe(const x509::Refusal& refusal) {
  // A layout fault is worded by the DER layer from the element's fault, not from a sentence with
  // braces.
  if (refusal.rule == x509::Refused::kLayout) return der::describeFault(refusal.element);
  std::string_view text = x509::sentence(refusal.rule);
  std::string out;
  // The text shrinks from the front with each brace filled, so the search starts at its beginning
  // again. It relies on a closing brace after each opening one.
  for (size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{')) {
    size_t close = text.find('}', open);
    std::string_view brace = text.substr(open + 1, close - open - 1);
    out.append(text.substr(0, open));
    if (brace == "found") {
      out += der::describeTag(refusal.found);
    } else if (brace == "found-kind") {
      out += refusal.found == der::kUtcTime ? "UTCTime" : "GeneralizedTime";
    } else if (brace == "text") {
      out += quote(refusal.text);
    } else if (brace == "oid") {
      out.append("attribute ").append(dottedOid(refusal.oid));
    }
    // A brace whose name is not handled above disappears without a replacement.
    text.remove_prefix(close + 1);
  }
  return out.append(text);
}

// State of one pass over one DER buffer. base and end must bound the same buffer the parsers view,
// since positions are pointer differences from base and truncation is told by comparing with end.
struct Walk {
  const uint8_t* base;
  const uint8_t* end;
  CrlReading reading;

  // Returns false so that a reader can refuse and leave in one statement.
  bool refuse(std::string sentence) {
    reading.error = std::move(sentence);
    return false;
  }
  // Offsets count from 0 at the start of the DER, so for a PEM file they are offsets in the
  // decoded bytes.
  std::string at(const uint8_t* where) const { return " at byte " + std::to_string(where - base); }
  // The element at the cursor of `parser` is not the `expected` one of `field`.
  bool malformed(const der::Parser& parser, der::Tag expected, const char* field) {
    // The parser must still stand at the bad element, hence the copies callers take before a read
    // that may succeed and then fail a value check.
    const der::Fault fault = parser.fault(expected);
    // An element running past a parent that itself ends at the end of the buffer means the data
    // was cut short. If a 1000-byte CRL is cut to 600, the outermost SEQUENCE already fails here.
    // A parent ending earlier means inconsistent lengths instead.
    if (fault.reason == der::Reason::kRunsPastParent && parser.remaining().end() == end) {
      return refuse(std::string("truncated: the CRL ends inside its ") + field + ", " + der::describeTag(fault.found) +
                    " of " + std::to_string(fault.length) + " bytes" + at(fault.at));
    }
    return refuse(std::string("the CRL is malformed") + at(fault.at) + ", in its " + field + ": " +
                  der::describeFault(fault));
  }

  // Time ::= CHOICE { utcTime UTCTime, generalTime GeneralizedTime }
  bool time(der::Parser& parser, const char* field, int64_t& seconds) {
    const der::Parser start = parser;
    der::Tag tag = 0;
    der::Input value;
    if (!parser.readTagAndValue(tag, value)) return malformed(start, der::kUtcTime, field);
    // This reason stands when the tag is neither time type, as then no time parser runs to give
    // another.
    x509::Refused why = x509::Refused::kTimeType;
    if (tag == der::kUtcTime && x509::parseUtcTime(value.span(), seconds, why)) return true;
    if (tag == der::kGeneralizedTime && x509::parseGeneralizedTime(value.span(), seconds, why)) return true;
    x509::Refusal refusal;
    refusal.rule = why;
    refusal.found = tag;
    refusal.text = value;
    // The position comes from the copy, because parser has already moved past the time.
    return refuse(std::string("the CRL's ") + field + at(start.position()) + " is refused: " + describe(refusal));
  }

  // AlgorithmIdentifier ::= SEQUENCE { algorithm OID, parameters ANY OPTIONAL }
  bool algorithm(der::Parser& parser, const char* field, der::Input& tlv) {
    const der::Parser start = parser;
    der::Input whole;
    der::Parser inner;
    // The element is kept whole, tag and length included, so that the two algorithm fields of a
    // CRL can be compared later.
    if (!parser.readRawTlv(whole) || !der::Parser(whole).readSequence(inner)) {
      return malformed(start, der::kSequence, field);
    }
    der::Parser fields;
    if (!der::Parser(whole).readSequence(fields)) return malformed(start, der::kSequence, field);
    // A well-formed element with an invalid OID is consumed by the read, so the fault has to be
    // looked up from this copy.
    const der::Parser atOid = fields;
    der::Input oid;
    if (!fields.read(der::kOid, oid) || !der::isValidOid(oid)) return malformed(atOid, der::kOid, field);
    // Parameters may be of any type, but at most one element; 0 is passed as the expected tag
    // where no particular one is called for.
    if (fields.hasMore()) {
      der::Input parameters;
      if (!fields.readRawTlv(parameters)) return malformed(fields, 0, field);
      if (fields.hasMore()) return malformed(fields, 0, field);
    }
    tlv = whole;
    return true;
  }

  // Extensions ::= SEQUENCE SIZE (1..MAX) OF Extension
  // Extension ::= SEQUENCE { extnID OID, critical BOOLEAN DEFAULT FALSE, extnValue OCTET STRING }
  // Their meaning is not the CRL's expiry; only their layout is checked.
  bool extensions(der::Input list, const char* field, size_t& count) {
    der::Parser parser(list);
    // The list must hold at least one extension, so an empty SEQUENCE is refused.
    if (!parser.hasMore()) return malformed(parser, der::kSequence, field);
    while (parser.hasMore()) {
      der::Parser extension;
      if (!parser.readSequence(extension)) return malformed(parser, der::kSequence, field);
      der::Input oid;
      const der::Parser atOid = extension;
      if (!extension.read(der::kOid, oid) || !der::isValidOid(oid)) return malformed(atOid, der::kOid, field);
      der::Input critical;
      bool present = false;
      // When the field is absent the cursor stays on extnValue. When present, its encoding is
      // checked but the value is not used.
      if (!extension.readOptional(der::kBoolean, critical, present)) return malformed(extension, der::kBoolean, field);
      bool value = false;
      if (present && !der::parseBoolean(critical, value)) return malformed(atOid, der::kBoolean, field);
      if (!extension.skip(der::kOctetString)) return malformed(extension, der::kOctetString, field);
      if (extension.hasMore()) return malformed(extension, 0, field);
      // Adds to the caller's count rather than setting it, which lets revoked total the extensions
      // over its entries.
      ++count;
    }
    return true;
  }

  // revokedCertificates SEQUENCE OF SEQUENCE { userCertificate CertificateSerialNumber,
  //   revocationDate Time, crlEntryExtensions Extensions OPTIONAL }
  // Walked once, allocating nothing, however many entries a large CA lists.
  bool revoked(der::Input list, bool v2) {
    der::Parser parser(list);
    while (parser.hasMore()) {
      der::Parser entry;
      if (!parser.readSequence(entry)) return malformed(parser, der::kSequence, "revokedCertificates");
      der::Input serial;
      bool negative = false;
      const der::Parser atSerial = entry;
      if (!entry.read(der::kInteger, serial) || !der::isValidInteger(serial, negative)) {
        return malformed(atSerial, der::kInteger, "revokedCertificates");
      }
      // The date must be a valid time, but its value is dropped.
      int64_t date = 0;
      // time has already stored its sentence, so nothing is added here.
      if (!time(entry, "revocationDate", date)) return false;
      if (entry.hasMore()) {
        const der::Parser atExtensions = entry;
        der::Input extensionList;
        if (!entry.read(der::kSequence, extensionList)) {
          return malformed(atExtensions, der::kSequence, "crlEntryExtensions");
        }
        // Entry extensions came with version 2, so the version read at the start of the signed
        // part decides whether they may appear.
        if (!v2) {
          return refuse("a version 1 CRL carries entry extensions" + at(atExtensions.position()) +
                        ", which only version 2 may");
        }
        if (!extensions(extensionList, "crlEntryExtensions", reading.entryExtensions)) return false;
        if (entry.hasMore()) return malformed(entry, 0, "revokedCertificates");
      }
      // Counted once the whole entry has passed.
      ++reading.revoked;
    }
    return true;
  }

  // Reads the signed part in field order. Optional fields are told apart by their tags, so each
  // must be tried before the next is read.
  bool tbsCertList(der::Input contents, der::Input& innerAlgorithm) {
    der::Parser tbs(contents);
    // version Version OPTIONAL -- if present, MUST be v2
    bool v2 = false;
    der::Input version;
    bool present = false;
    const der::Parser atVersion = tbs;
    if (!tbs.readOptional(der::kInteger, version, present)) return malformed(tbs, 0, "tbsCertList");
    if (present) {
      int64_t value = 0;
      bool negative = false;
      if (!der::isValidInteger(version, negative)) return malformed(atVersion, der::kInteger, "version");
      // A version 1 CRL leaves the field out, so a written 0 is refused too, as is a number too
      // large for 64 bits.
      if (!der::parseInt64(version, value) || value != kV2) {
        return refuse("the CRL's version field" + at(atVersion.position()) +
                      " is not 1 (version 2), the only version a CRL writes");
      }
      v2 = true;
    }
    // signature AlgorithmIdentifier,
    if (!algorithm(tbs, "signature", innerAlgorithm)) return false;
    // issuer Name,
    const der::Parser atIssuer = tbs;
    // Two views of the issuer: the whole element goes into the reading for comparison with
    // certificates, while the contents alone go to the name check.
    der::Input issuerTlv;
    der::Input name;
    if (!tbs.readRawTlv(issuerTlv) || !der::Parser(issuerTlv).read(der::kSequence, name)) {
      return malformed(atIssuer, der::kSequence, "issuer");
    }
    x509::Refusal refusal;
    if (!x509::isValidName(name, refusal)) {
      // When the name check gives no position, the start of the name's contents is reported.
      return refuse(std::string("the CRL's issuer") + at(refusal.at != nullptr ? refusal.at : name.data()) +
                    " is refused: " + describe(refusal));
    }
    // thisUpdate Time, nextUpdate Time OPTIONAL,
    int64_t thisUpdate = 0;
    if (!time(tbs, "thisUpdate", thisUpdate)) return false;
    der::Tag next = 0;
    // The time may carry either of two tags, so the tag is peeked at instead of using
    // readOptional, which takes one. Another tag is left for the fields that follow, and
    // hasNextUpdate stays false.
    if (tbs.hasMore() && tbs.peekTag(next) && (next == der::kUtcTime || next == der::kGeneralizedTime)) {
      if (!time(tbs, "nextUpdate", reading.nextUpdate)) return false;
      reading.hasNextUpdate = true;
    }
    // revokedCertificates ... OPTIONAL,
    der::Input list;
    if (!tbs.readOptional(der::kSequence, list, present)) return malformed(tbs, der::kSequence, "revokedCertificates");
    if (present && !revoked(list, v2)) return false;
    // crlExtensions [0] EXPLICIT Extensions OPTIONAL
    const der::Parser atExtensions = tbs;
    der::Parser explicitExtensions;
    // Whatever is left must be the [0] wrapper; any other element is refused as malformed.
    if (tbs.hasMore()) {
      if (!tbs.readConstructed(der::contextSpecificConstructed(0), explicitExtensions)) {
        return malformed(atExtensions, der::contextSpecificConstructed(0), "crlExtensions");
      }
      if (!v2) {
        return refuse("a version 1 CRL carries extensions" + at(atExtensions.position()) + ", which only version 2 may");
      }
      der::Input extensionList;
      const der::Parser atList = explicitExtensions;
      if (!explicitExtensions.read(der::kSequence, extensionList)) {
        return malformed(atList, der::kSequence, "crlExtensions");
      }
      // The explicit wrapper holds exactly one SEQUENCE.
      if (explicitExtensions.hasMore()) return malformed(explicitExtensions, 0, "crlExtensions");
      // The reading has no field for the CRL's own extensions, so their count is dropped.
      size_t unused = 0;
      if (!extensions(extensionList, "crlExtensions", unused)) return false;
      if (tbs.hasMore()) return malformed(tbs, 0, "tbsCertList");
    }
    reading.thisUpdate = thisUpdate;
    // A view into the input, not a copy: the DER buffer must outlive the reading's use of it.
    reading.issuer = issuerTlv.span();
    return true;
  }

  bool certificateList(der::Input der) {
    der::Parser input(der);
    // CertificateList ::= SEQUENCE {
    der::Parser list;
    if (!input.readSequence(list)) return malformed(input, der::kSequence, "CertificateList");
    // Exactly one CRL is accepted: a single newline after a 700-byte CRL is reported as 1 bytes at
    // byte 700.
    if (input.hasMore()) {
      return refuse(std::to_string(input.remaining().size()) + " bytes follow the CRL" + at(input.position()));
    }
    //   tbsCertList TBSCertList,
    der::Input tbs;
    if (!list.read(der::kSequence, tbs)) return malformed(list, der::kSequence, "tbsCertList");
    der::Input innerAlgorithm;
    if (!tbsCertList(tbs, innerAlgorithm)) return false;
    //   signatureAlgorithm AlgorithmIdentifier,
    const der::Parser atAlgorithm = list;
    der::Input outerAlgorithm;
    if (!algorithm(list, "signatureAlgorithm", outerAlgorithm)) return false;
    // Parameters count in the comparison: an explicit NULL in one copy and no parameters in the
    // other make them differ.
    if (!(outerAlgorithm == innerAlgorithm)) {
      return refuse("the CRL's signature algorithm" + at(atAlgorithm.position()) +
                    " differs from the one inside its signed part");
    }
    //   signatureValue BIT STRING }
    const der::Parser atSignature = list;
    der::Input signature;
    der::BitString bits;
    // The signature is checked for its BIT STRING form; its bits are not used further.
    if (!list.read(der::kBitString, signature) || !der::parseBitString(signature, bits)) {
      return malformed(atSignature, der::kBitString, "signatureValue");
    }
    if (list.hasMore()) return malformed(list, 0, "CertificateList");
    return true;
  }
};

}  // namespace

// The match is exact, including case.
bool isCrlLabel(std::string_view label) { return label == "X509 CRL"; }

CrlReading parseCrlDer(std::span<const uint8_t> der) {
  Walk walk{der.data(), der.data() + der.size(), {}};
  if (walk.certificateList(der::Input(der))) {
    walk.reading.readable = true;
    // The reading is a member of a local, which a plain return would copy, error string included.
    return std::move(walk.reading);
  }
  // A late failure, say in the signature, comes after dates and counts were stored; a fresh result
  // keeps those from the caller.
  CrlReading refused;
  refused.error = std::move(walk.reading.error);
  return refused;
}

CrlReading readCrl(std::span<const uint8_t> file, std::vector<uint8_t>& scratch) {
  // A SEQUENCE's identifier is also the character '0', which may start text
  // around a PEM block: such text that is no DER is searched for one.
  CrlReading asDer;
  // The emptiness test must come first, as it guards the access to the first octet.
  const bool derFirst = !file.empty() && file[0] == der::kSequence;
  if (derFirst) {
    asDer = parseCrlDer(file);
    if (asDer.readable) return asDer;
  }
  const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
  pem::PemBlock block;
  if (!pem::findFirstPemBlockLabelled(text, isCrlLabel, scratch, block, pem::detectVectorLevel())) {
    // The file began like DER, so the DER error tells more than the absence of a PEM block.
    if (derFirst) return asDer;
    CrlReading reading;
    reading.error = file.empty() ? "the file is empty"
                                 : "the file is neither a DER CRL (it does not start with a SEQUENCE) nor holds a "
                                   "well-formed PEM block labelled X509 CRL";
    return reading;
  }
  // The block's bytes lie in scratch, and so does the issuer of this reading. An earlier DER error
  // is dropped, since a block was found.
  CrlReading reading = parseCrlDer(block.der);
  // Tells the reader of the message that its byte offsets refer to the decoded block and not to
  // the file.
  if (!reading.error.empty()) reading.error += " (in the X509 CRL PEM block)";
  return reading;
}

}  // namespace crl
