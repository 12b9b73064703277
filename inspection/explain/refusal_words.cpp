#include "inspection/explain/refusal_words.h"

#include <cstdio>
#include <string_view>

#include "inspection/der/der_values.h"
#include "inspection/ec/curve.h"
#include "inspection/x509/extensions.h"

namespace explain {

namespace {

struct NamedOid {
  std::string_view dotted;
  std::string_view name;
};

// Names an operator may recognise: curves seen in certificates that the
// probe refuses (ec's records name those it reads) and name attributes; the
// recognised extensions' records name those.
constexpr NamedOid kOidNames[] = {
    {"1.2.840.10045.3.1.1", "P-192"},
    {"1.3.132.0.10", "secp256k1"},
    {"1.2.156.10197.1.301", "SM2"},
    {"1.3.36.3.3.2.8.1.1.1", "brainpoolP160r1"},
    {"1.3.36.3.3.2.8.1.1.3", "brainpoolP192r1"},
    {"1.3.36.3.3.2.8.1.1.5", "brainpoolP224r1"},
    {"1.3.36.3.3.2.8.1.1.7", "brainpoolP256r1"},
    {"1.3.36.3.3.2.8.1.1.9", "brainpoolP320r1"},
    {"1.3.36.3.3.2.8.1.1.11", "brainpoolP384r1"},
    {"1.3.36.3.3.2.8.1.1.13", "brainpoolP512r1"},
    {"2.5.4.3", "commonName"},
    {"2.5.4.4", "surname"},
    {"2.5.4.5", "serialNumber"},
    {"2.5.4.6", "countryName"},
    {"2.5.4.7", "localityName"},
    {"2.5.4.8", "stateOrProvinceName"},
    {"2.5.4.9", "streetAddress"},
    {"2.5.4.10", "organizationName"},
    {"2.5.4.11", "organizationalUnitName"},
    {"2.5.4.42", "givenName"},
    {"1.2.840.113549.1.9.1", "emailAddress"},
    {"0.9.2342.19200300.100.1.25", "domainComponent"},
};

std::string dottedOid(der::Input oid) {
  if (!der::isValidOid(oid)) return "a malformed OID";
  std::string out;
  uint64_t arc = 0;
  bool first = true;
  for (uint8_t octet : oid) {
    if (arc > (UINT64_MAX >> 7)) return "an OID with an arc beyond 64 bits";
    arc = (arc << 7) | (octet & 0x7fu);
    if ((octet & 0x80) != 0) continue;
    if (first) {
      uint64_t top = arc < 40 ? 0 : arc < 80 ? 1 : 2;
      out.append(std::to_string(top)).append(".").append(std::to_string(arc - top * 40));
      first = false;
    } else {
      out.append(".").append(std::to_string(arc));
    }
    arc = 0;
  }
  return out;
}

// "2.5.29.17 (subject alternative name)", or the dotted OID alone.
std::string describeOid(der::Input oid) {
  std::string dotted = dottedOid(oid);
  if (const x509::RecognisedExtension* extension = x509::findRecognisedExtension(oid)) {
    return dotted + " (" + extension->words + ")";
  }
  for (const NamedOid& known : kOidNames) {
    if (known.dotted == dotted) return dotted + " (" + std::string(known.name) + ")";
  }
  return dotted;
}

// "P-224, P-256, P-384 and P-521": the curves the probe reads.
std::string supportedCurveNames() {
  std::span<const ec::Curve> curves = ec::supportedCurves();
  std::string names;
  for (size_t i = 0; i < curves.size(); ++i) {
    if (i > 0) names += i + 1 == curves.size() ? " and " : ", ";
    names += curves[i].name;
  }
  return names;
}

std::string hexByte(unsigned byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", byte & 0xffu);
  return text;
}

std::string tagName(der::Tag tag) {
  switch (tag) {
    case der::kBoolean: return "a BOOLEAN";
    case der::kInteger: return "an INTEGER";
    case der::kBitString: return "a BIT STRING";
    case der::kOctetString: return "an OCTET STRING";
    case der::kNull: return "a NULL";
    case der::kOid: return "an OBJECT IDENTIFIER";
    case der::kUtf8String: return "a UTF8String";
    case der::kNumericString: return "a NumericString";
    case der::kPrintableString: return "a PrintableString";
    case der::kTeletexString: return "a TeletexString";
    case der::kIa5String: return "an IA5String";
    case der::kUtcTime: return "a UTCTime";
    case der::kGeneralizedTime: return "a GeneralizedTime";
    case der::kVisibleString: return "a VisibleString";
    case der::kUniversalString: return "a UniversalString";
    case der::kBmpString: return "a BMPString";
    case der::kSequence: return "a SEQUENCE";
    case der::kSet: return "a SET";
    default: break;
  }
  if ((tag & 0xc0) == der::kContextSpecific) {
    return std::string("a [") + std::to_string(tag & 0x1f) +
           ((tag & der::kConstructed) != 0 ? "] constructed element" : "] primitive element");
  }
  return "an element of tag " + hexByte(tag);
}

std::string quoted(der::Input text) { return quoteForReason(text.text()); }

// One brace of a DER reason's sentence, filled from `fault`.
std::string fill(std::string_view brace, const der::Fault& fault) {
  if (brace == "found") return tagName(fault.found);
  if (brace == "expected") return fault.expected == 0 ? "an element" : tagName(fault.expected);
  if (brace == "found-octet") return hexByte(fault.found);
  if (brace == "found-kind") {
    std::string name = tagName(fault.found);
    return name.substr(name.find(' ') + 1);
  }
  if (brace == "length") return std::to_string(fault.length);
  return std::string(brace);
}

// The DER reader's sentence for `fault`, its braces filled.
std::string describeElement(const der::Fault& fault) {
  std::string out;
  std::string_view text = der::sentence(fault.reason);
  for (size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{')) {
    size_t close = text.find('}', open);
    out.append(text.substr(0, open)).append(fill(text.substr(open + 1, close - open - 1), fault));
    text.remove_prefix(close + 1);
  }
  return out.append(text);
}

std::string describeNameValue(const x509::Refusal& refusal) {
  std::string attribute = describeOid(refusal.detail);
  switch (refusal.tag) {
    case der::kUtf8String:
      return "its " + attribute + " is a UTF8String that is not valid UTF-8: " + quoted(refusal.value);
    case der::kPrintableString:
      return "its " + attribute + " is a PrintableString with a character outside that type's set: " +
             quoted(refusal.value);
    case der::kIa5String:
      return "its " + attribute + " is an IA5String with a byte above 0x7F: " + quoted(refusal.value);
    case der::kNumericString:
      return "its " + attribute + " is a NumericString with a character other than a digit or space: " +
             quoted(refusal.value);
    case der::kBmpString:
      return "its " + attribute + " is a BMPString of an odd number of bytes";
    default:
      return "its " + attribute + " is " + tagName(refusal.tag) +
             "; only UTF8String, PrintableString, TeletexString, IA5String, NumericString and BMPString are read";
  }
}

// The refusal names one of ec's records, which the point did not fit.
std::string describeEcPoint(const x509::Refusal& refusal) {
  const ec::Curve* record = ec::findCurve(refusal.detail.span());
  if (record == nullptr) return "the EC public key is refused";
  std::string curve(record->name);
  der::Input point = refusal.value;
  size_t coordinate = record->coordinateBytes;
  if (!point.empty() && (point[0] == 0x02 || point[0] == 0x03)) {
    return "the EC public key on " + curve + " is a compressed point; only uncompressed points are read";
  }
  if (point.size() != 1 + 2 * coordinate || point[0] != 0x04) {
    return "the EC public key is not an uncompressed " + curve + " point (04, then " + std::to_string(coordinate) +
           "-byte X and Y)";
  }
  return "the EC public key is not a point on " + curve;
}

std::string sentence(const x509::Refusal& refusal, std::span<const uint8_t> der) {
  switch (refusal.rule) {
    case x509::Refused::kNothing:
      return "the certificate was refused";
    case x509::Refused::kLayout:
      return "the DER is malformed: " + describeElement(refusal.element);
    case x509::Refused::kTrailingBytes: {
      size_t extra = static_cast<size_t>(der.data() + der.size() - refusal.at);
      return std::to_string(extra) +
             " bytes follow the certificate inside its PEM block (OpenSSL's trust settings, or a second "
             "certificate in the same block); write the certificate alone, e.g. with "
             "openssl x509 -in FILE -out NEW.pem";
    }
    case x509::Refused::kVersion: {
      int64_t value = 0;
      std::string written = der::parseInt64(refusal.detail, value) ? std::to_string(value) : "beyond 64 bits";
      return "the version field holds " + written + "; only 0, 1 and 2 (versions 1 to 3) exist";
    }
    case x509::Refused::kNegativeSerial:
      return "the serial number is negative; RFC 5280 serials are positive, so the issuer must re-issue "
             "the certificate";
    case x509::Refused::kAlgorithmMismatch:
      return "the signature algorithm inside the signed part differs from the one outside it";
    case x509::Refused::kNameValueType:
    case x509::Refused::kNameValueText:
      return "the name has a value the reader refuses: " + describeNameValue(refusal);
    case x509::Refused::kTimeType:
      return "the time is " + tagName(refusal.tag) + ", not a UTCTime or GeneralizedTime";
    case x509::Refused::kTimeNotCanonical:
      return std::string(refusal.tag == der::kUtcTime ? "the UTCTime " : "the GeneralizedTime ") +
             quoted(refusal.detail) + " is not written canonically: " + (refusal.why != nullptr ? refusal.why : "");
    case x509::Refused::kUniqueIdInV1:
      return "a version 1 certificate carries a unique identifier, which only versions 2 and 3 may";
    case x509::Refused::kExtensionsNotV3:
      return "a certificate of version 1 or 2 carries extensions, which only version 3 may";
    case x509::Refused::kKeyBits:
      return "the public key's BIT STRING does not hold whole octets";
    case x509::Refused::kRsaParameters:
      return "the RSA key's algorithm parameters are not NULL";
    case x509::Refused::kRsaModulus:
      return "the RSA modulus is not a positive INTEGER";
    case x509::Refused::kRsaExponent:
      return "the RSA public exponent is not a positive INTEGER below 2^63";
    case x509::Refused::kDsaParameters:
      return "the DSA parameters are not three positive INTEGERs p, q and g";
    case x509::Refused::kDsaValue:
      return "the DSA public value y is not a positive INTEGER";
    case x509::Refused::kEcParameters:
      return "the EC key does not name its curve (explicit or implied curve parameters); only the named curves " +
             supportedCurveNames() + " are read";
    case x509::Refused::kEcCurve:
      return "the EC key is on curve " + describeOid(refusal.detail) + ", not one of " + supportedCurveNames() +
             "; re-issue the certificate with a key on one of those";
    case x509::Refused::kEcPoint:
      return describeEcPoint(refusal);
    case x509::Refused::kEd25519:
      return "the Ed25519 key has parameters or is not 32 bytes long";
    case x509::Refused::kExtensionRepeated:
      if (refusal.detail.empty()) return "an extension occurs twice";
      return "the extension " + describeOid(refusal.detail) + " occurs twice";
    case x509::Refused::kExtensionCritical:
      return "the extension " + describeOid(refusal.detail) + " is marked critical, which RFC 5280 forbids for it";
    case x509::Refused::kNameConstraintsEmpty:
      return "the name constraints extension is empty: it permits and excludes nothing";
    case x509::Refused::kExtensionValue:
      return "the value of the extension " + describeOid(refusal.detail) + " is malformed";
    case x509::Refused::kSignatureValue:
      return "the signature value is not a well-formed BIT STRING";
  }
  return "the certificate was refused";
}

}  // namespace

std::string describeRefusal(const x509::Refusal& refusal, std::span<const uint8_t> der, std::string_view block) {
  std::string text = sentence(refusal, der);
  const uint8_t* begin = der.data();
  bool inside = refusal.at != nullptr && refusal.at >= begin && refusal.at <= begin + der.size();
  std::string where;
  if (refusal.field != nullptr) where = std::string("in ") + refusal.field;
  if (inside) {
    if (!where.empty()) where += ", ";
    where += "at byte " + std::to_string(refusal.at - begin) + " of ";
    where += block.empty() ? std::string("the DER") : std::string(block);
  } else if (!block.empty()) {
    if (!where.empty()) where += ", ";
    where += "in " + std::string(block);
  }
  return where.empty() ? text : text + " (" + where + ")";
}

std::string quoteForReason(std::string_view text) {
  constexpr size_t kShown = 80;
  std::string out = "\"";
  for (char c : text.substr(0, kShown)) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\') {
      out += c;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      out += escape;
    }
  }
  if (text.size() > kShown) out += "...";
  return out + "\"";
}

}  // namespace explain
