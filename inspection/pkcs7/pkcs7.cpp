/*
 * Reads the certificates out of a PKCS#7 signedData bundle, given as DER or as a PEM block.
 * readPkcs7 settles which of the two it has and hands the DER to readPkcs7Der, which runs a Walk
 * over it. The Walk descends from contentInfo to signedData, collecting certificates, counting
 * CRLs and passing over signer data without verifying any signature. The first failure writes
 * reading.error and ends the walk through false returns, so an empty error is the sign of success.
 */
#include "inspection/pkcs7/pkcs7.h"

#include "inspection/der/der_values.h"
#include "inspection/der/shape.h"
#include "inspection/pem/labelled.h"
#include "inspection/pem/vector_level.h"

namespace pkcs7 {

namespace {

// 1.2.840.113549.1.7.2, signedData, and the arc of its siblings.
constexpr uint8_t kSignedData[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x02};
// The sibling content types share all the bytes but the last, so comparing this many recognises
// the family.
constexpr size_t kPkcs7Arc = sizeof(kSignedData) - 1;

// Has no case for 2, signedData itself, because contentInfo rules it out before asking. nullptr
// means the last byte is no known sibling.
const char* siblingName(uint8_t last) {
  switch (last) {
    case 1: return "data";
    case 3: return "envelopedData";
    case 4: return "signedAndEnvelopedData";
    case 5: return "digestedData";
    case 6: return "encryptedData";
    default: return nullptr;
  }
}

// The state of one pass over one DER buffer. base turns positions into the byte offsets shown in
// errors, and end lets a file cut short be told from an inner length that is wrong.
struct Walk {
  const uint8_t* base;
  const uint8_t* end;
  Pkcs7Reading reading;

  // False, having written why the element at `at` cannot be the `expected`
  // one of `field`.
  bool refuse(const Cursor& at, der::Tag expected, const char* field) {
    const der::Fault fault = at.fault(expected);
    const std::string where = " at byte " + std::to_string(fault.at - base);
    // Tested first so that valid BER is reported as an encoding to convert and not as damage.
    if (der::isBerOnly(fault.reason)) {
      reading.error = "the PKCS#7 file is written in BER, as Windows writes some .p7b files: " +
                      der::describeFault(fault) + where +
                      "; this reader takes DER only for now, so convert it with openssl pkcs7 -inform DER -in FILE "
                      "-outform DER -out NEW.p7b";
    } else if (fault.reason == der::Reason::kRunsPastParent && at.remaining().end() == end) {
      // An element overrunning its parent counts as truncation only if that parent reaches the end
      // of the buffer. Where the parent closes earlier, more bytes could not help and the file is
      // called malformed.
      reading.error = std::string("truncated: the PKCS#7 file ends inside its ") + field + ", " +
                      der::describeTag(fault.found) + " of " + std::to_string(fault.length) + " bytes" + where;
    } else {
      reading.error = "the PKCS#7 file is malformed" + where + ", in its " + field + ": " + der::describeFault(fault);
    }
    return false;
  }
  bool refuse(std::string sentence) {
    reading.error = std::move(sentence);
    return false;
  }

  // certificates [0] IMPLICIT CertificateSet: each CertificateChoices that
  // is a Certificate (a SEQUENCE); the attribute certificates and the other
  // choices, [0] to [3], are no certificates to watch.
  bool takeCertificates(der::Input set) {
    Cursor cursor(set);
    while (cursor.hasMore()) {
      der::Tag tag = 0;
      // No single tag is expected among the choices, so 0 is passed in place of one.
      if (!cursor.peekTag(tag)) return refuse(cursor, 0, "certificates");
      der::Input tlv;
      if (!cursor.readRawTlv(tlv)) return refuse(cursor, 0, "certificates");
      if (tag != der::kSequence) continue;
      // Tested before adding, so exactly kMaxCertificates are accepted and the next one refuses
      // the file. Skipped choices do not count towards the limit.
      if (reading.certificates.size() == kMaxCertificates) {
        return refuse("the PKCS#7 file holds more than " + std::to_string(kMaxCertificates) +
                      " certificates, more than one file may publish");
      }
      // The whole element is kept, identifier and length included, since that is the certificate's
      // own DER. The name stays empty because the set carries none.
      reading.certificates.push_back({std::string(), tlv.span()});
    }
    return true;
  }

  // crls [1] IMPLICIT RevocationInfoChoices: counted and passed over.
  bool countCrls(der::Input set) {
    Cursor cursor(set);
    while (cursor.hasMore()) {
      der::Input tlv;
      if (!cursor.readRawTlv(tlv)) return refuse(cursor, 0, "crls");
      ++reading.crls;
    }
    return true;
  }

  // Takes the fields in their fixed order, since the cursor only moves forward. The two optional
  // fields may be missing without error; their contents are walked only when present is set.
  bool signedData(Cursor& content) {
    // SignedData ::= SEQUENCE { version CMSVersion,
    der::Input version;
    bool negative = false;
    if (!content.read(der::kInteger, version) || !der::isValidInteger(version, negative)) {
      return refuse(content, der::kInteger, "SignedData version");
    }
    // digestAlgorithms DigestAlgorithmIdentifiers (a SET, empty in a bundle),
    if (!content.skip(der::kSet)) return refuse(content, der::kSet, "digestAlgorithms");
    // encapContentInfo EncapsulatedContentInfo,
    if (!content.skip(der::kSequence)) return refuse(content, der::kSequence, "encapContentInfo");
    // certificates [0] IMPLICIT CertificateSet OPTIONAL,
    der::Input certificates;
    bool present = false;
    if (!content.readOptional(der::contextSpecificConstructed(0), certificates, present)) {
      return refuse(content, der::contextSpecificConstructed(0), "certificates");
    }
    // takeCertificates has already written the error, with the position inside the set, so it is
    // not overwritten here.
    if (present && !takeCertificates(certificates)) return false;
    // crls [1] IMPLICIT RevocationInfoChoices OPTIONAL,
    der::Input crls;
    if (!content.readOptional(der::contextSpecificConstructed(1), crls, present)) {
      return refuse(content, der::contextSpecificConstructed(1), "crls");
    }
    if (present && !countCrls(crls)) return false;
    // signerInfos SignerInfos }: empty in a bundle; any signers are not read.
    if (!content.skip(der::kSet)) return refuse(content, der::kSet, "signerInfos");
    if (content.hasMore()) return refuse(content, 0, "SignedData");
    return true;
  }

  bool contentInfo(der::Input der) {
    Cursor file(der);
    // ContentInfo ::= SEQUENCE { contentType ContentType,
    Cursor info;
    if (!file.readSequence(info)) return refuse(file, der::kSequence, "ContentInfo");
    // Bytes after the outer SEQUENCE are refused, not ignored, so a file with something appended
    // does not pass as a bundle.
    if (file.hasMore()) {
      return refuse(std::to_string(file.remaining().size()) +
                    " bytes follow the PKCS#7 structure at byte " + std::to_string(file.position() - base));
    }
    der::Input type;
    if (!info.read(der::kOid, type) || !der::isValidOid(type)) {
      return refuse(info, der::kOid, "contentType");
    }
    if (!isSignedData(type)) {
      const char* sibling = nullptr;
      // Equal length and an equal arc make the last byte meaningful: one ending in 6 is reported
      // as encryptedData. Other types get the general sentence.
      if (type.size() == sizeof kSignedData && der::Input(type.data(), kPkcs7Arc) == der::Input(kSignedData, kPkcs7Arc)) {
        sibling = siblingName(type.back());
      }
      return refuse(sibling != nullptr
                        ? std::string("the PKCS#7 file holds ") + sibling + ", not the signedData that carries certificates"
                        : std::string("the file is not a PKCS#7 bundle: its content type is not signedData"));
    }
    // content [0] EXPLICIT ANY DEFINED BY contentType }
    Cursor explicitContent;
    if (!info.readConstructed(der::contextSpecificConstructed(0), explicitContent)) {
      return refuse(info, der::contextSpecificConstructed(0), "content");
    }
    if (info.hasMore()) return refuse(info, 0, "ContentInfo");
    Cursor content;
    if (!explicitContent.readSequence(content)) return refuse(explicitContent, der::kSequence, "SignedData");
    // The explicit [0] wrapper must hold the one SEQUENCE and nothing else.
    if (explicitContent.hasMore()) return refuse(explicitContent, 0, "content");
    return signedData(content);
  }
};

}  // namespace

bool isSignedData(der::Input oid) { return oid == der::Input(kSignedData, sizeof kSignedData); }

bool isPkcs7Label(std::string_view label) { return label == "PKCS7" || label == "PKCS #7 SIGNED DATA"; }

// Certificates gathered before a failure are dropped, so an error does not come with a partial
// list.
Pkcs7Reading readPkcs7Der(std::span<const uint8_t> der) {
  Walk walk{der.data(), der.data() + der.size(), {}};
  if (!walk.contentInfo(der::Input(der))) walk.reading.certificates.clear();
  // A member of a local object is not moved implicitly on return, so without std::move the reading
  // would be copied.
  return std::move(walk.reading);
}

// Tries DER first when the first byte allows it, then searches the same bytes for a labelled PEM
// block.
Pkcs7Reading readPkcs7(std::span<const uint8_t> file, std::vector<uint8_t>& scratch) {
  // A SEQUENCE's identifier is also the character '0', which may start text
  // around a PEM block: such text that is no DER is searched for one.
  Pkcs7Reading asDer;
  const bool derFirst = !file.empty() && file[0] == der::kSequence;
  if (derFirst) {
    asDer = readPkcs7Der(file);
    if (asDer.error.empty()) return asDer;
  }
  const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
  pem::PemBlock block;
  if (!pem::findFirstPemBlockLabelled(text, isPkcs7Label, scratch, block, pem::detectVectorLevel())) {
    // With no PEM block to fall back on, the DER error is the more useful one, as it says where
    // the structure broke.
    if (derFirst) return asDer;
    Pkcs7Reading reading;
    reading.error = file.empty() ? "the file is empty"
                                 : "the file is neither DER PKCS#7 (it does not start with a SEQUENCE) nor holds a "
                                   "well-formed PEM block labelled PKCS7";
    return reading;
  }
  Pkcs7Reading reading = readPkcs7Der(block.der);
  // Byte offsets in the error count from the start of the decoded block, not of the file, and the
  // suffix makes that visible.
  if (!reading.error.empty()) reading.error += " (in the PKCS7 PEM block)";
  return reading;
}

}  // namespace pkcs7
