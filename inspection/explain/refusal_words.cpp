/*
 * Turns a parser's refusal, which carries a rule, a place and raw values, into one sentence for an
 * operator. describeRefusal takes the rule's sentence, fills its braces from the fields of the
 * refusal and adds the field and byte offset in parentheses. A fault of the DER reader has a
 * sentence of its own, which is filled first and then set into the outer one. Nothing is kept
 * between calls; the refusal's pointers and views must still be valid when it is described.
 */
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
    // Checked before the shift: a value above UINT64_MAX >> 7 would lose its top bits and print a
    // wrong arc.
    if (arc > (UINT64_MAX >> 7)) return "an OID with an arc beyond 64 bits";
    arc = (arc << 7) | (octet & 0x7fu);
    // A set high bit means the arc goes on in the next octet.
    if ((octet & 0x80) != 0) continue;
    if (first) {
      // The first arc is 0, 1 or 2, and only under 2 may the second go past 39. So anything from
      // 80 up belongs to 2, however large it is.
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
  // Extensions are looked up by their octets, the other names by the dotted text. The words
  // dottedOid gives for a bad OID match no entry of the table and come back unchanged.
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
    // The last name is joined with " and ", the ones between with a comma, the first with nothing.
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

// The known universal tags have names. A context-specific tag is told by its top two bits and
// shown by its low five: 0x81 is "a [1] primitive element". Other tags appear as their hex octet.
// Each text starts with an article, which withoutArticle relies on to cut at the first space.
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

// "NULL" for "a NULL".
std::string withoutArticle(const std::string& name) { return name.substr(name.find(' ') + 1); }

// The DER reader's sentence for `fault`, its braces filled.
std::string describeElement(const der::Fault& fault) {
  return fillBraces(der::sentence(fault.reason), [&](std::string_view brace) -> std::string {
    if (brace == "found") return tagName(fault.found);
    // An expected tag of 0 stands for no particular tag.
    if (brace == "expected") return fault.expected == 0 ? "an element" : tagName(fault.expected);
    if (brace == "found-octet") return hexByte(fault.found);
    if (brace == "found-kind") return withoutArticle(tagName(fault.found));
    if (brace == "length") return std::to_string(fault.length);
    // A brace this function does not know leaves its bare name in the sentence.
    return std::string(brace);
  });
}

// The sentence of the rule that refused the certificate, its braces filled.
std::string sentence(const x509::Refusal& refusal) {
  return fillBraces(x509::sentence(refusal.rule), [&](std::string_view brace) -> std::string {
    // The DER reader's sentence is filled on its own here and comes in as finished text.
    if (brace == "element") return describeElement(refusal.element);
    if (brace == "found") return tagName(refusal.found);
    if (brace == "found-kind") return withoutArticle(tagName(refusal.found));
    // Text from the certificate may itself hold a "{". It stays as it is, because fillBraces goes
    // on behind the filled-in text and does not scan it again.
    if (brace == "text") return quoted(refusal.text);
    if (brace == "oid") return describeOid(refusal.oid);
    if (brace == "length") return std::to_string(refusal.length);
    if (brace == "integer") {
      int64_t value = 0;
      // A version of nine octets, for example, does not fit in an int64_t and is described instead
      // of cut.
      return der::parseInt64(refusal.integer, value) ? std::to_string(value) : "beyond 64 bits";
    }
    if (brace == "curves") return supportedCurveNames();
    // Null when the OID is not a supported curve. "curve" then falls back to the dotted OID, and
    // "coordinate" to its bare name at the end.
    const ec::Curve* curve = ec::findCurve(refusal.oid.span());
    if (brace == "curve") return curve != nullptr ? std::string(curve->name) : dottedOid(refusal.oid);
    if (brace == "coordinate" && curve != nullptr) return std::to_string(curve->coordinateBytes);
    return std::string(brace);
  });
}

}  // namespace

std::string describeRefusal(const x509::Refusal& refusal, std::span<const uint8_t> der, std::string_view block) {
  std::string text = sentence(refusal);
  const uint8_t* begin = der.data();
  // The end itself counts as inside: an element missing at the end of the DER is refused at
  // der.size(). `der` must be the buffer that was parsed, since the offset is the distance between
  // the two pointers.
  bool inside = refusal.at != nullptr && refusal.at >= begin && refusal.at <= begin + der.size();
  std::string where;
  if (refusal.field != nullptr) where = std::string("in ") + refusal.field;
  if (inside) {
    if (!where.empty()) where += ", ";
    where += "at byte " + std::to_string(refusal.at - begin) + " of ";
    where += block.empty() ? std::string("the DER") : std::string(block);
  } else if (!block.empty()) {
    // With no place inside the DER, the block's name is still given, without a byte.
    if (!where.empty()) where += ", ";
    where += "in " + std::string(block);
  }
  return where.empty() ? text : text + " (" + where + ")";
}

// The limit counts input bytes, not the characters written: 80 unprintable bytes become 320
// characters. Longer text ends in "..." inside the closing quote.
std::string quoteForReason(std::string_view text) {
  constexpr size_t kShown = 80;
  std::string out = "\"";
  for (char c : text.substr(0, kShown)) {
    // char may be signed; without the cast 0x80 would be negative and print as ffffff80.
    auto byte = static_cast<unsigned char>(c);
    // The quote and the backslash are escaped too, so the text cannot seem to end early and a
    // written \x41 cannot pass for an escaped byte.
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
