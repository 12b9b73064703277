/*
 * Tells what kind of file some bytes are from their structure, then puts that kind into words or
 * into a config line. The keystore test comes first, then a shallow walk over DER element headers
 * when the first byte is a SEQUENCE's, then PEM labels, then two marker words; the first that
 * knows the bytes decides. The DER walk reads headers and a few values and checks no more, so an
 * answer names a likely format and does not promise that the file parses.
 */
#include "inspection/explain/recognise.h"

#include <vector>

#include "inspection/der/der.h"
#include "inspection/jks/jks.h"
#include "inspection/pem/pem.h"
#include "inspection/pem/vector_level.h"
#include "inspection/crl/crl.h"
#include "inspection/pkcs7/pkcs7.h"

namespace explain {

namespace {

struct ShapeText {
  std::string_view words;
  std::string_view line;
};

// Indexed by FileShape's value: table and enum expand the same list, so their order agrees.
constexpr ShapeText kShapes[] = {
#define EXPLAIN_SHAPE_TEXT(shape, words, line) {words, line},
    EXPLAIN_FILE_SHAPES(EXPLAIN_SHAPE_TEXT)
#undef EXPLAIN_SHAPE_TEXT
};

// One element's header, definite or (BER) indefinite, within `in`.
struct Element {
  der::Tag tag = 0;
  std::span<const uint8_t> contents;  // to the end of `in` when indefinite
};

// Takes one element off the front: `in` moves on to the next sibling, while reading from
// `contents` goes a level down. 30 03 02 01 05 gives tag 0x30, contents 02 01 05 and an empty
// `in`. On failure `in` stays put.
bool readElement(std::span<const uint8_t>& in, Element& element) {
  if (in.size() < 2 || (in[0] & 0x1f) == 0x1f) return false;
  element.tag = in[0];
  size_t at = 2;
  size_t length = in[1];
  // The closing zero octets are not looked for, so the rest of the input counts as contents and no
  // sibling can be read after this element.
  if (in[1] == 0x80) {
    if ((in[0] & der::kConstructed) == 0) return false;
    element.contents = in.subspan(2);
    in = {};
    return true;
  }
  if (in[1] > 0x80) {
    const size_t count = in[1] & 0x7fu;
    if (count > 4 || in.size() - 2 < count) return false;
    length = 0;
    // 82 01 0a: two octets, 1 and then 1 << 8 | 0x0a, make 266.
    for (size_t i = 0; i < count; ++i) length = length << 8 | in[2 + i];
    at += count;
  }
  // `at` is at most in.size() here, so the subtraction cannot wrap; an element cut short is
  // refused by this test.
  if (length > in.size() - at) return false;
  element.contents = in.subspan(at, length);
  in = in.subspan(at + length);
  return true;
}

// The contents of a one-octet INTEGER or an OID: the element's bytes.
bool isOid(const Element& element, std::span<const uint8_t> oid) {
  return element.tag == der::kOid && der::Input(element.contents) == der::Input(oid);
}

// 1.2.840.113549.1.7.1, data: the content type of a PFX's authSafe.
constexpr uint8_t kData[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x01};

FileShape recogniseDer(std::span<const uint8_t> bytes) {
  Element outer;
  if (!readElement(bytes, outer) || outer.tag != der::kSequence) return FileShape::kUnknown;
  std::span<const uint8_t> inside = outer.contents;
  Element first;
  if (!readElement(inside, first)) return FileShape::kUnknown;
  // ContentInfo ::= SEQUENCE { contentType signedData, ... }
  if (first.tag == der::kOid) return pkcs7::isSignedData(der::Input(first.contents)) ? FileShape::kDerPkcs7 : FileShape::kUnknown;
  // PFX ::= SEQUENCE { version INTEGER {v3(3)}, authSafe ContentInfo, ... }
  if (first.tag == der::kInteger) {
    Element authSafe;
    Element type;
    if (first.contents.size() != 1 || first.contents[0] != 3 || !readElement(inside, authSafe) ||
        authSafe.tag != der::kSequence || !readElement(authSafe.contents, type)) {
      return FileShape::kUnknown;
    }
    // A PFX has data here when a password protects its integrity, signedData when a signature
    // does.
    return isOid(type, kData) || pkcs7::isSignedData(der::Input(type.contents)) ? FileShape::kPkcs12
                                                                                 : FileShape::kUnknown;
  }
  // Certificate and CertificateList: SEQUENCE { tbs SEQUENCE { [[0] version,] [INTEGER,]
  // AlgorithmIdentifier, Name, then Validity (a SEQUENCE) or thisUpdate (a time) ...
  if (first.tag != der::kSequence) return FileShape::kUnknown;
  std::span<const uint8_t> tbs = first.contents;
  Element field;
  if (!readElement(tbs, field)) return FileShape::kUnknown;
  // Steps over the optional fields: a v3 certificate starts [0], INTEGER, SEQUENCE, a v2 CRL
  // INTEGER, SEQUENCE and a v1 CRL SEQUENCE.
  if (field.tag == der::contextSpecificConstructed(0) && !readElement(tbs, field)) return FileShape::kUnknown;
  if (field.tag == der::kInteger && !readElement(tbs, field)) return FileShape::kUnknown;
  Element name;
  Element next;
  if (field.tag != der::kSequence || !readElement(tbs, name) || name.tag != der::kSequence ||
      !readElement(tbs, next)) {
    return FileShape::kUnknown;
  }
  if (next.tag == der::kSequence) return FileShape::kDerCertificate;
  if (next.tag == der::kUtcTime || next.tag == der::kGeneralizedTime) return FileShape::kDerCrl;
  return FileShape::kUnknown;
}

// A CRL or PKCS#7 label decides only before the first certificate; other labels are passed over.
FileShape recognisePem(std::string_view text) {
  std::vector<uint8_t> der;
  pem::PemBlock block;
  const pem::VectorLevel level = pem::detectVectorLevel();
  size_t certificates = 0;
  // endOffset counts from the substring's start, hence the sum. The size test must come first, as
  // substr throws for a start past the end.
  for (size_t from = 0; from < text.size() && pem::findFirstPemBlock(text.substr(from), der, block, level);
       from += block.endOffset + 1) {
    if (pem::isCertificateLabel(block.label)) {
      ++certificates;
    } else if (certificates == 0 && crl::isCrlLabel(block.label)) {
      return FileShape::kPemCrl;
    } else if (certificates == 0 && pkcs7::isPkcs7Label(block.label)) {
      return FileShape::kPemPkcs7;
    }
  }
  if (certificates == 0) return FileShape::kUnknown;
  return certificates == 1 ? FileShape::kPemCertificate : FileShape::kPemBundle;
}

}  // namespace

FileShape recogniseFileShape(std::span<const uint8_t> bytes) {
  jks::Flavour flavour = jks::Flavour::kJks;
  if (jks::keystoreFlavour(bytes, flavour)) return flavour == jks::Flavour::kJks ? FileShape::kJks : FileShape::kJceks;
  // A SEQUENCE's identifier is also the character '0', which may start text.
  if (!bytes.empty() && bytes[0] == der::kSequence) {
    const FileShape shape = recogniseDer(bytes);
    if (shape != FileShape::kUnknown) return shape;
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const FileShape pem = recognisePem(text);
  if (pem != FileShape::kUnknown) return pem;
  // apiVersion: alone would match other Kubernetes manifests.
  if (text.find("apiVersion:") != std::string_view::npos && text.find("clusters:") != std::string_view::npos) {
    return FileShape::kKubeconfig;
  }
  return FileShape::kUnknown;
}

std::string_view fileShapeWords(FileShape shape) { return kShapes[static_cast<size_t>(shape)].words; }

std::string watchLine(FileShape shape, std::string_view path) {
  std::string_view line = kShapes[static_cast<size_t>(shape)].line;
  // Without this, rfind would give npos, at + 4 would wrap to 3 and substr would throw.
  if (line.empty()) return {};
  // The last PATH is the file's; a PKCS#12 line's /PATH before it stays.
  const size_t at = line.rfind("PATH");
  std::string out(line.substr(0, at));
  out.append(path);
  return out.append(line.substr(at + 4));
}

}  // namespace explain
