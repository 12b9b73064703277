/*
 * Checks parseCertificate against certificates on disk, certificates built in memory and OpenSSL's
 * reading of the same bytes. A built case starts from valid Parts, lets one edit change them, and
 * goes through encode to the parser. notAfterOf turns the outcome into an optional time, so one
 * table can hold both acceptances and refusals. Further tests ask which rule and field a refusal
 * names, and compare the CA flag, the serial and the names.
 */
#include "inspection/x509/certificate.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "inspection/der/der.h"
#include "inspection/testing/der_builder.h"

namespace x509 {

namespace {

using dertest::bitString;
using dertest::Bytes;
using dertest::cat;
using dertest::explicitTag;
using dertest::hex;
using dertest::implicitTag;
using dertest::integer;
using dertest::null;
using dertest::oid;
using dertest::seq;
using dertest::set;
using dertest::text;
using dertest::tlv;

std::optional<int64_t> notAfterOf(const Bytes& der) {
  Certificate got;
  // A marker that must survive a refusal: a parser that filled in the facts before it had accepted
  // the whole certificate would overwrite it.
  got.notAfter = 42;
  if (!parseCertificate(der, got)) {
    EXPECT_EQ(got.notAfter, 42) << "facts written on failure";
    return std::nullopt;
  }
  return got.notAfter;
}

// The decoded bytes of the first PEM block of a fixture, as OpenSSL finds it.
Bytes firstPemBlock(const std::string& file) {
  std::string path = std::string(TESTDATA_DIR) + "/" + file;
  BIO* bio = BIO_new_file(path.c_str(), "r");
  // gtest's ASSERT macros need a function that returns void, so the failure is recorded here and
  // the early return is written by hand.
  EXPECT_NE(bio, nullptr) << path;
  if (bio == nullptr) return {};
  char* label = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long size = 0;
  Bytes out;
  // PEM_read_bio takes the first block whatever its label, so a file that opens with a key hands
  // the parser that key.
  if (PEM_read_bio(bio, &label, &header, &data, &size) == 1) {
    out.assign(data, data + size);
    OPENSSL_free(label);
    OPENSSL_free(header);
    OPENSSL_free(data);
  } else {
    ADD_FAILURE() << "no PEM block in " << path;
  }
  BIO_free(bio);
  return out;
}

TEST(Certificate, Fixtures) {
  struct Fixture {
    std::string file;
    std::optional<int64_t> notAfter;
  };
  // Times are in seconds since the epoch and may be zero or negative: 0 is 1970-01-01T00:00:00Z,
  // and -615556800 is 1950-06-30T12:00:00Z. No number can therefore stand for a refusal, which is
  // nullopt.
  const Fixture fixtures[] = {
      {"ec-p256.pem", 1935403200},
      {"ec-p224.pem", 1961711999},
      {"ec-p384.pem", 1961711999},
      {"ec-p521.pem", 1961711999},
      {"rsa-2048.pem", 1988150400},
      {"ed25519.pem", 2033973000},
      {"dsa.pem", 2056320000},
      {"expired.pem", 978307200},
      {"v1.pem", 1909389600},
      {"generalized-time.pem", 2556144000},
      {"chain.pem", 2106413130},
      {"fullchain-with-key.pem", 1868261400},
      {"ca-first.pem", 2208988800},
      {"many-extensions.pem", 2145916799},
      {"epoch.pem", 0},
      {"year-1950.pem", -615556800},
      {"year-2049.pem", 2524607999},
      {"critical-false.pem", 1935403200},
      {"trusted-certificate.pem", std::nullopt},
      {"private-key-then-cert.pem", std::nullopt},
      {"brainpool.pem", std::nullopt},
      {"compressed-point.pem", std::nullopt},
      {"universal-string.pem", std::nullopt},
      {"negative-serial.pem", std::nullopt},
      {"zero-offset.pem", std::nullopt},
  };
  for (const Fixture& fixture : fixtures) {
    SCOPED_TRACE(fixture.file);
    EXPECT_EQ(notAfterOf(firstPemBlock(fixture.file)), fixture.notAfter);
  }
}

// Without parameters this encodes to the twelve bytes the parser compares whole, so the default
// certificate takes its short route for algorithms. The cases with other identifiers or added
// parameters reach the general reader.
const Bytes kEcdsaWithSha256 = seq({oid("1.2.840.10045.4.3.2")});

// A Name with one relative distinguished name, which holds one common name as a UTF8String.
Bytes name(std::string_view commonName) {
  return seq({set({seq({oid("2.5.4.3"), dertest::utf8(commonName)})})});
}
// The text goes under the tag unchecked, so that cases can write times the parser must refuse.
Bytes utcTime(std::string_view value) { return tlv(der::kUtcTime, text(value)); }
Bytes generalizedTime(std::string_view value) { return tlv(der::kGeneralizedTime, text(value)); }

// The fields of a certificate, valid as they start; each case spoils one.
struct Parts {
  // The INTEGER is one less than the version: 2 means version 3, which the default extensions
  // need.
  Bytes version = explicitTag(0, {integer(2)});
  Bytes serial = integer(0x1234);
  Bytes innerAlgorithm = kEcdsaWithSha256;
  Bytes issuer = name("Issuer");
  Bytes validity = seq({utcTime("210501120000Z"), utcTime("310501120000Z")});
  Bytes subject = name("Subject");
  // An Ed25519 key of 32 octets; the same key with 31 is one of the refused cases.
  Bytes publicKey = seq({seq({oid("1.3.101.112")}), bitString(Bytes(32, 0x11))});
  // An empty field adds no bytes to the encoding, which is how a case leaves out an optional
  // element or removes a required one.
  Bytes uniqueIds;
  // basicConstraints with an empty SEQUENCE: cA is left at its default, so the certificate is not
  // a CA.
  Bytes extensions = explicitTag(3, {seq({seq({oid("2.5.29.19"), dertest::octetString(seq())})})});
  Bytes afterExtensions;
  Bytes outerAlgorithm = kEcdsaWithSha256;
  // Shaped like an ECDSA signature, though the parser checks only the BIT STRING around it and
  // verifies nothing.
  Bytes signature = bitString(hex("30 06 02 01 01 02 01 01"));
  Bytes afterSignature;
  Bytes afterCertificate;
};

Bytes encode(const Parts& p) {
  // The order is that of TBSCertificate. The lengths are computed after the edit, so a changed
  // field does not also break the SEQUENCE around it.
  Bytes tbs = seq({p.version, p.serial, p.innerAlgorithm, p.issuer, p.validity, p.subject, p.publicKey,
                   p.uniqueIds, p.extensions, p.afterExtensions});
  // afterSignature lands inside the outer SEQUENCE and afterCertificate behind it, which the
  // parser refuses at different places: leftover content in the first case, trailing bytes in the
  // second.
  return cat({seq({tbs, p.outerAlgorithm, p.signature, p.afterSignature}), p.afterCertificate});
}

// The notAfter of the default Parts; the two must change together, as most accepted cases expect
// this value.
constexpr int64_t kNotAfter = 1935403200;  // 2031-05-01T12:00:00Z

struct Case {
  std::string label;
  // A plain function pointer is enough because the edits are lambdas without captures.
  void (*edit)(Parts&);
  std::optional<int64_t> expected;
};

void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Built anew for each case, so that no edit carries over into the next.
    Parts parts;
    c.edit(parts);
    EXPECT_EQ(notAfterOf(encode(parts)), c.expected);
  }
}

TEST(Certificate, OuterStructure) {
  // The first octet of a BIT STRING counts the unused bits at its end. "08 00" claims eight, more
  // than the seven possible; "01 ff" claims one, but that bit is set. "f8" with 3 passes, since
  // its low three bits are clear (1111 1000), and an empty string with a count of 0 passes too.
  check({
      {"valid", [](Parts&) {}, kNotAfter},
      {"byte after the certificate", [](Parts& p) { p.afterCertificate = hex("00"); }, std::nullopt},
      {"second certificate after it", [](Parts& p) { p.afterCertificate = encode(Parts{}); }, std::nullopt},
      {"element after the signature", [](Parts& p) { p.afterSignature = null(); }, std::nullopt},
      {"element after the extensions", [](Parts& p) { p.afterExtensions = null(); }, std::nullopt},
      {"signature as OCTET STRING", [](Parts& p) { p.signature = dertest::octetString(hex("30 00")); },
       std::nullopt},
      {"signature missing", [](Parts& p) { p.signature = {}; }, std::nullopt},
      {"signature with 8 unused bits", [](Parts& p) { p.signature = tlv(der::kBitString, hex("08 00")); },
       std::nullopt},
      {"signature with set unused bits", [](Parts& p) { p.signature = tlv(der::kBitString, hex("01 ff")); },
       std::nullopt},
      {"signature without its first octet", [](Parts& p) { p.signature = tlv(der::kBitString, {}); },
       std::nullopt},
      {"signature with 3 clear unused bits", [](Parts& p) { p.signature = bitString(hex("f8"), 3); },
       kNotAfter},
      {"empty signature", [](Parts& p) { p.signature = bitString({}); }, kNotAfter},
  });
  // No bytes at all, then a well-formed element with the wrong outer tag; both fail at the first
  // SEQUENCE.
  EXPECT_EQ(notAfterOf({}), std::nullopt);
  EXPECT_EQ(notAfterOf(set({})), std::nullopt);

  // No prefix of a certificate is one.
  Bytes whole = encode(Parts{});
  // Runs from the empty prefix to the one that lacks the last byte; in each the outer SEQUENCE is
  // cut short.
  for (size_t size = 0; size < whole.size(); ++size) {
    EXPECT_EQ(notAfterOf(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size))),
              std::nullopt)
        << size;
  }
}

TEST(Certificate, VersionAndOptionalFields) {
  // Written versions 3 and 4 are just past the last known one, 2. The huge version has nine
  // octets, too many for an int64_t, and its low eight hold 2: a reader that dropped the top octet
  // would take it for version 3.
  check({
      {"v3 with extensions", [](Parts&) {}, kNotAfter},
      {"v3 without extensions", [](Parts& p) { p.extensions = {}; }, kNotAfter},
      {"v1 absent",
       [](Parts& p) {
         // With the field absent the version is 1, so the extensions must go too; "v1 with
         // extensions" below keeps them and is refused.
         p.version = {};
         p.extensions = {};
       },
       kNotAfter},
      {"v1 written out",
       [](Parts& p) {
         p.version = explicitTag(0, {integer(0)});
         p.extensions = {};
       },
       kNotAfter},
      {"v2",
       [](Parts& p) {
         p.version = explicitTag(0, {integer(1)});
         p.extensions = {};
       },
       kNotAfter},
      {"version 4 (3)", [](Parts& p) { p.version = explicitTag(0, {integer(3)}); }, std::nullopt},
      {"version 5 (4)", [](Parts& p) { p.version = explicitTag(0, {integer(4)}); }, std::nullopt},
      {"version -1", [](Parts& p) { p.version = explicitTag(0, {integer(-1)}); }, std::nullopt},
      {"version huge",
       [](Parts& p) { p.version = explicitTag(0, {tlv(der::kInteger, hex("01 00 00 00 00 00 00 00 02"))}); },
       std::nullopt},
      {"version not shortest",
       [](Parts& p) { p.version = explicitTag(0, {tlv(der::kInteger, hex("00 02"))}); }, std::nullopt},
      {"version without [0]", [](Parts& p) { p.version = integer(2); }, std::nullopt},
      {"version [0] empty", [](Parts& p) { p.version = explicitTag(0); }, std::nullopt},
      {"version [0] with two integers",
       [](Parts& p) {
         // The first INTEGER reads well; the refusal comes from the second, left over inside the
         // [0] wrapper.
         p.version = explicitTag(0, {integer(2), integer(2)});
       },
       std::nullopt},
      {"version [0] primitive", [](Parts& p) { p.version = implicitTag(0, hex("02")); }, std::nullopt},
      {"v1 with extensions", [](Parts& p) { p.version = {}; }, std::nullopt},
      {"explicit v1 with extensions", [](Parts& p) { p.version = explicitTag(0, {integer(0)}); },
       std::nullopt},
      {"v2 with extensions", [](Parts& p) { p.version = explicitTag(0, {integer(1)}); }, std::nullopt},
      {"v3 with both unique IDs",
       [](Parts& p) {
         // The leading 00 is the unused-bit count of an implicitly tagged BIT STRING. With these
         // fields in the way the parser does not find [3] right after the key, so it reads the
         // optional fields one by one.
         p.uniqueIds = cat({implicitTag(1, hex("00 ab")), implicitTag(2, hex("00 cd"))});
       },
       kNotAfter},
      {"v2 with subject unique ID",
       [](Parts& p) {
         p.version = explicitTag(0, {integer(1)});
         p.extensions = {};
         // Only the count octet: an empty bit string is well formed, and [2] may stand without
         // [1].
         p.uniqueIds = implicitTag(2, hex("00"));
       },
       kNotAfter},
      {"unique ID not a BIT STRING", [](Parts& p) { p.uniqueIds = implicitTag(1, hex("09 ff")); },
       std::nullopt},
      {"unique ID with set unused bits", [](Parts& p) { p.uniqueIds = implicitTag(2, hex("01 01")); },
       std::nullopt},
      {"v1 with issuer unique ID",
       [](Parts& p) {
         p.version = {};
         p.extensions = {};
         // The value is well formed, so the version alone is the reason for the refusal.
         p.uniqueIds = implicitTag(1, hex("00"));
       },
       std::nullopt},
      {"v1 with subject unique ID",
       [](Parts& p) {
         p.version = {};
         p.extensions = {};
         p.uniqueIds = implicitTag(2, hex("00"));
       },
       std::nullopt},
      {"unique IDs out of order",
       [](Parts& p) {
         // The parser looks for [1], then [2], then [3]. It skips the absent [1], takes [2], and
         // then finds a [1] that no later step accepts, so bytes are left over at the end.
         p.uniqueIds = cat({implicitTag(2, hex("00")), implicitTag(1, hex("00"))});
       },
       std::nullopt},
      {"unique ID twice",
       [](Parts& p) {
         // The second [1] matches neither [2] nor [3] and is left over, like the misplaced one
         // above.
         p.uniqueIds = cat({implicitTag(1, hex("00")), implicitTag(1, hex("00"))});
       },
       std::nullopt},
      {"extensions before unique ID", [](Parts& p) { p.afterExtensions = implicitTag(1, hex("00")); },
       std::nullopt},
      {"malformed extensions", [](Parts& p) { p.extensions = explicitTag(3, {seq()}); }, std::nullopt},
      {"extension with critical FALSE written out",
       [](Parts& p) {
         // DER leaves out a value equal to its default, yet the parser takes a written FALSE here.
         p.extensions = explicitTag(3, {seq({seq({oid("2.5.29.19"), dertest::boolean(false),
                                                  dertest::octetString(seq())})})});
       },
       kNotAfter},
      {"critical subject key identifier",
       [](Parts& p) {
         // The extension's value is well formed; marking it critical is what gets it refused.
         p.extensions = explicitTag(3, {seq({seq({oid("2.5.29.14"), dertest::boolean(true),
                                                  dertest::octetString(dertest::octetString(hex("01")))})})});
       },
       std::nullopt},
      // CT poison and qcStatements are not recognised: critical or not, their
      // values are not looked inside.
      {"CT poison",
       [](Parts& p) {
         // A lone ff is not a complete DER element, so a parser that looked inside the value would
         // refuse it.
         p.extensions = explicitTag(3, {seq({seq({oid("1.3.6.1.4.1.11129.2.4.3"), dertest::octetString(hex("ff"))})})});
       },
       kNotAfter},
      {"critical CT poison",
       [](Parts& p) {
         p.extensions = explicitTag(3, {seq({seq({oid("1.3.6.1.4.1.11129.2.4.3"), dertest::boolean(true),
                                                  dertest::octetString(hex("ff"))})})});
       },
       kNotAfter},
      {"qcStatements",
       [](Parts& p) {
         p.extensions = explicitTag(3, {seq({seq({oid("1.3.6.1.5.5.7.1.3"), dertest::octetString(hex("ff"))})})});
       },
       kNotAfter},
      {"critical qcStatements",
       [](Parts& p) {
         p.extensions = explicitTag(3, {seq({seq({oid("1.3.6.1.5.5.7.1.3"), dertest::boolean(true),
                                                  dertest::octetString(hex("ff"))})})});
       },
       kNotAfter},
  });
}

TEST(Certificate, SerialAndAlgorithms) {
  check({
      {"serial zero", [](Parts& p) { p.serial = integer(0); }, kNotAfter},
      {"serial of 40 bytes",
       [](Parts& p) {
         // The leading 7f has its top bit clear, so the number is positive. Its 40 octets are
         // twice what RFC 5280 allows, which shows that the parser sets no such limit.
         p.serial = tlv(der::kInteger, cat({hex("7f"), Bytes(39, 0xee)}));
       },
       kNotAfter},
      {"serial negative", [](Parts& p) { p.serial = integer(-1); }, std::nullopt},
      {"serial long negative",
       [](Parts& p) {
         // The top bit of 80 makes the INTEGER negative, however many zero octets follow.
         p.serial = tlv(der::kInteger, cat({hex("80"), Bytes(19, 0)}));
       },
       std::nullopt},
      {"serial not shortest", [](Parts& p) { p.serial = tlv(der::kInteger, hex("00 12")); }, std::nullopt},
      {"serial empty", [](Parts& p) { p.serial = tlv(der::kInteger, {}); }, std::nullopt},
      {"unknown algorithm", [](Parts& p) { p.innerAlgorithm = p.outerAlgorithm = seq({oid("1.2.3.4.5")}); },
       kNotAfter},
      {"sha1WithRSAEncryption",
       [](Parts& p) {
         // Both copies are set together, since a change to one alone would be refused as a
         // mismatch and would not show whether the algorithm itself is accepted.
         p.innerAlgorithm = p.outerAlgorithm = seq({oid("1.2.840.113549.1.1.5"), null()});
       },
       kNotAfter},
      {"md5WithRSAEncryption",
       [](Parts& p) {
         p.innerAlgorithm = p.outerAlgorithm = seq({oid("1.2.840.113549.1.1.4"), null()});
       },
       kNotAfter},
      {"other outer algorithm", [](Parts& p) { p.outerAlgorithm = seq({oid("1.2.840.10045.4.3.3")}); },
       std::nullopt},
      {"outer adds NULL parameters",
       [](Parts& p) {
         // The two copies are compared as whole elements, so the same OID with and without NULL
         // counts as different, whichever side carries it.
         p.outerAlgorithm = seq({oid("1.2.840.10045.4.3.2"), null()});
       },
       std::nullopt},
      {"inner adds NULL parameters",
       [](Parts& p) {
         p.innerAlgorithm = seq({oid("1.2.840.10045.4.3.2"), null()});
       },
       std::nullopt},
      {"algorithm with two parameters",
       [](Parts& p) {
         // The parameters are at most one element; the second NULL is left over in the SEQUENCE.
         p.innerAlgorithm = p.outerAlgorithm = seq({oid("1.2.3.4"), null(), null()});
       },
       std::nullopt},
      {"algorithm OID malformed",
       [](Parts& p) { p.innerAlgorithm = p.outerAlgorithm = seq({tlv(der::kOid, hex("2a 80"))}); },
       std::nullopt},
      {"algorithm empty", [](Parts& p) { p.innerAlgorithm = p.outerAlgorithm = seq(); }, std::nullopt},
  });
}

TEST(Certificate, NamesTimesAndKeys) {
  check({
      {"empty subject", [](Parts& p) { p.subject = seq(); }, kNotAfter},
      {"issuer VisibleString",
       [](Parts& p) {
         p.issuer = seq({set({seq({oid("2.5.4.3"), tlv(der::kVisibleString, text("x"))})})});
       },
       std::nullopt},
      {"subject UniversalString",
       [](Parts& p) {
         // The four octets are a proper UniversalString "x", so the refusal is about the string
         // type and not its contents.
         p.subject = seq({set({seq({oid("2.5.4.3"), tlv(der::kUniversalString, hex("00 00 00 78"))})})});
       },
       std::nullopt},
      {"subject PrintableString with @",
       [](Parts& p) {
         // The @ is outside the PrintableString character set.
         p.subject = seq({set({seq({oid("2.5.4.3"), dertest::printable("a@b")})})});
       },
       std::nullopt},
      {"issuer missing", [](Parts& p) { p.issuer = {}; }, std::nullopt},
      {"notAfter GeneralizedTime",
       [](Parts& p) {
         // 2051 is beyond what a UTCTime can say, as its two-digit years end at 2049.
         p.validity = seq({utcTime("210501120000Z"), generalizedTime("20510101000000Z")});
       },
       2556144000},
      {"notAfter 1970-01-01T00:00:00Z",
       [](Parts& p) {
         // Zero is a valid result and must not be confused with a refusal or an unset field.
         p.validity = seq({utcTime("210501120000Z"), utcTime("700101000000Z")});
       },
       0},
      {"notAfter year 49",
       [](Parts& p) {
         // The last second of 2049. This case and the next pin the century split: 49 reads as 2049
         // and 50 as 1950.
         p.validity = seq({utcTime("210501120000Z"), utcTime("491231235959Z")});
       },
       2524607999},
      {"notAfter year 50",
       [](Parts& p) {
         p.validity = seq({utcTime("210501120000Z"), utcTime("500101000000Z")});
       },
       -631152000},
      {"notAfter with offset",
       [](Parts& p) {
         // 14:00 two hours east of UTC is 12:00 UTC, so 7200 seconds come off and the result
         // equals kNotAfter.
         p.validity = seq({utcTime("210501120000Z"), utcTime("310501140000+0200")});
       },
       kNotAfter},
      {"notAfter fractional seconds",
       [](Parts& p) {
         p.validity = seq({utcTime("210501120000Z"), generalizedTime("20310501120000.5Z")});
       },
       std::nullopt},
      {"notAfter without zone",
       [](Parts& p) {
         p.validity = seq({utcTime("210501120000Z"), utcTime("310501120000")});
       },
       std::nullopt},
      {"notAfter +0000",
       [](Parts& p) {
         // The same instant as the default, but a zero offset may only be written as Z.
         p.validity = seq({utcTime("210501120000Z"), utcTime("310501120000+0000")});
       },
       std::nullopt},
      {"notBefore invalid",
       [](Parts& p) {
         // 2021 is not a leap year, so it has no 29 February. A bad notBefore refuses the
         // certificate even though notAfter is good.
         p.validity = seq({utcTime("210229120000Z"), utcTime("310501120000Z")});
       },
       std::nullopt},
      {"notAfter as OCTET STRING",
       [](Parts& p) {
         // The text is a good time; only the tag around it is wrong.
         p.validity = seq({utcTime("210501120000Z"), dertest::octetString(text("310501120000Z"))});
       },
       std::nullopt},
      {"notBefore only", [](Parts& p) { p.validity = seq({utcTime("210501120000Z")}); }, std::nullopt},
      {"three times",
       [](Parts& p) {
         p.validity = seq({utcTime("210501120000Z"), utcTime("310501120000Z"), utcTime("310501120000Z")});
       },
       std::nullopt},
      {"RSA key without NULL",
       [](Parts& p) {
         // An RSA key's AlgorithmIdentifier must carry NULL parameters, and leaving them out is
         // refused.
         p.publicKey = seq({seq({oid("1.2.840.113549.1.1.1")}), bitString(seq({integer(5), integer(3)}))});
       },
       std::nullopt},
      {"Ed25519 key of 31 bytes",
       [](Parts& p) {
         p.publicKey = seq({seq({oid("1.3.101.112")}), bitString(Bytes(31, 0x11))});
       },
       std::nullopt},
      {"EC key on an unknown curve",
       [](Parts& p) {
         p.publicKey = seq({seq({oid("1.2.840.10045.2.1"), oid("1.3.132.0.10")}), bitString(hex("04"))});
       },
       std::nullopt},
      {"DSA key zero",
       [](Parts& p) {
         p.publicKey = seq({seq({oid("1.2.840.10040.4.1")}), bitString(integer(0))});
       },
       std::nullopt},
      {"unknown key algorithm",
       [](Parts& p) {
         // A key of an algorithm the parser does not know is accepted without a check of the key
         // itself.
         p.publicKey = seq({seq({oid("1.2.3.4")}), bitString(hex("00"))});
       },
       kNotAfter},
  });
}

// A refusal names the rule and the field, and points into the certificate.
TEST(Certificate, RefusalNamesTheRuleAndTheField) {
  struct Row {
    std::string label;
    void (*edit)(Parts&);
    Refused rule;
    // The innermost field named on the way out: a bad time reports notAfter, not the validity
    // around it. It stays null for trailing bytes, which belong to no field.
    const char* field;
  };
  const Row rows[] = {
      {"byte after the certificate", [](Parts& p) { p.afterCertificate = hex("00"); }, Refused::kTrailingBytes,
       nullptr},
      {"version 4", [](Parts& p) { p.version = explicitTag(0, {integer(3)}); }, Refused::kVersion, "version"},
      {"serial negative", [](Parts& p) { p.serial = integer(-1); }, Refused::kNegativeSerial, "serialNumber"},
      {"serial not shortest", [](Parts& p) { p.serial = tlv(der::kInteger, hex("00 12")); }, Refused::kLayout,
       "serialNumber"},
      {"other outer algorithm", [](Parts& p) { p.outerAlgorithm = seq({oid("1.2.840.10045.4.3.3")}); },
       Refused::kAlgorithmMismatch, "signatureAlgorithm"},
      {"issuer VisibleString",
       [](Parts& p) { p.issuer = seq({set({seq({oid("2.5.4.3"), tlv(der::kVisibleString, text("x"))})})}); },
       Refused::kNameValueType, "issuer"},
      {"subject PrintableString with @",
       [](Parts& p) { p.subject = seq({set({seq({oid("2.5.4.3"), dertest::printable("a@b")})})}); },
       Refused::kNameValuePrintable, "subject"},
      {"notAfter +0000", [](Parts& p) { p.validity = seq({utcTime("210501120000Z"), utcTime("310501120000+0000")}); },
       Refused::kTimeZeroOffset, "notAfter"},
      {"notBefore 29 February 2021",
       [](Parts& p) { p.validity = seq({utcTime("210229120000Z"), utcTime("310501120000Z")}); },
       Refused::kTimeDay, "notBefore"},
      {"notAfter OCTET STRING",
       [](Parts& p) { p.validity = seq({utcTime("210501120000Z"), dertest::octetString(text("310501120000Z"))}); },
       Refused::kTimeType, "notAfter"},
      {"RSA without NULL",
       [](Parts& p) {
         p.publicKey = seq({seq({oid("1.2.840.113549.1.1.1")}), bitString(seq({integer(5), integer(3)}))});
       },
       Refused::kRsaParameters, "subjectPublicKeyInfo"},
      {"EC on secp256k1",
       [](Parts& p) {
         p.publicKey = seq({seq({oid("1.2.840.10045.2.1"), oid("1.3.132.0.10")}), bitString(hex("04"))});
       },
       Refused::kEcCurve, "subjectPublicKeyInfo"},
      {"DSA y zero", [](Parts& p) { p.publicKey = seq({seq({oid("1.2.840.10040.4.1")}), bitString(integer(0))}); },
       Refused::kDsaValue, "subjectPublicKeyInfo"},
      {"DSA g zero",
       [](Parts& p) {
         // With p = 23, q = 11 and y = 8 the other numbers fit together, which leaves the zero
         // generator as the one to blame.
         p.publicKey = seq({seq({oid("1.2.840.10040.4.1"), seq({integer(23), integer(11), integer(0)})}),
                            bitString(integer(8))});
       },
       Refused::kDsaParameters, "subjectPublicKeyInfo"},
      {"Ed25519 of 31 bytes", [](Parts& p) { p.publicKey = seq({seq({oid("1.3.101.112")}), bitString(Bytes(31, 1))}); },
       Refused::kEd25519, "subjectPublicKeyInfo"},
      {"v1 with issuer unique ID",
       [](Parts& p) {
         p.version = {};
         p.extensions = {};
         p.uniqueIds = implicitTag(1, hex("00"));
       },
       Refused::kUniqueIdInV1, "issuerUniqueID"},
      {"v2 with extensions", [](Parts& p) { p.version = explicitTag(0, {integer(1)}); }, Refused::kExtensionsNotV3,
       "extensions"},
      {"critical subject key identifier",
       [](Parts& p) {
         // A fault within a known extension is reported under that extension's name, not under
         // "extensions".
         p.extensions = explicitTag(3, {seq({seq({oid("2.5.29.14"), dertest::boolean(true),
                                                  dertest::octetString(dertest::octetString(hex("01")))})})});
       },
       Refused::kExtensionCritical, "subjectKeyIdentifier"},
      {"basic constraints twice",
       [](Parts& p) {
         // Each copy is the one the default Parts carry and passes alone, so only the repetition
         // can be refused.
         Bytes basic = seq({oid("2.5.29.19"), dertest::octetString(seq())});
         p.extensions = explicitTag(3, {seq({basic, basic})});
       },
       Refused::kExtensionRepeated, "basicConstraints"},
      {"empty name constraints",
       [](Parts& p) {
         p.extensions = explicitTag(3, {seq({seq({oid("2.5.29.30"), dertest::octetString(seq())})})});
       },
       Refused::kNameConstraintsEmpty, "nameConstraints"},
      {"SAN with an empty list",
       [](Parts& p) {
         p.extensions = explicitTag(3, {seq({seq({oid("2.5.29.17"), dertest::octetString(seq())})})});
       },
       Refused::kExtensionValue, "subjectAltName"},
      {"element after the extensions", [](Parts& p) { p.afterExtensions = null(); }, Refused::kLayout,
       "tbsCertificate"},
      {"signature with set unused bits", [](Parts& p) { p.signature = tlv(der::kBitString, hex("01 ff")); },
       Refused::kSignatureValue, "signatureValue"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Parts parts;
    row.edit(parts);
    // Must outlive the checks below, because the refusal's `at` points into these bytes.
    Bytes der = encode(parts);
    Certificate unused;
    Refusal refusal;
    // Stops the test on an acceptance, since the refusal would then hold nothing worth comparing.
    ASSERT_FALSE(parseCertificate(der, unused, refusal));
    EXPECT_EQ(refusal.rule, row.rule);
    EXPECT_STREQ(refusal.field, row.field);
    // The end itself is allowed: a missing element is reported at the place where it should have
    // begun.
    EXPECT_TRUE(refusal.at >= der.data() && refusal.at <= der.data() + der.size());
  }
}

// Whether a certificate is a CA, as basicConstraints says: only cA TRUE
// makes one. Facts come only with a certificate the probe's rules accept.
TEST(Certificate, TellsWhetherItIsACa) {
  // Wraps a basicConstraints value into an extensions field, marked critical; the caller supplies
  // the whole inner SEQUENCE.
  const auto basicConstraints = [](const Bytes& value) {
    return explicitTag(3, {seq({seq({oid("2.5.29.19"), dertest::boolean(true), dertest::octetString(value)})})});
  };
  struct Row {
    std::string label;
    Bytes extensions;
    std::optional<bool> isCa;  // nullopt: refused
  };
  const Row rows[] = {
      {"cA TRUE", basicConstraints(seq({dertest::boolean(true)})), true},
      {"cA TRUE and a path length", basicConstraints(seq({dertest::boolean(true), integer(0)})), true},
      {"cA FALSE written out", basicConstraints(seq({dertest::boolean(false)})), false},
      {"cA left to its default", basicConstraints(seq()), false},
      {"no basicConstraints",
       explicitTag(3, {seq({seq({oid("2.5.29.14"), dertest::octetString(dertest::octetString(hex("01")))})})}),
       false},
      {"no extensions", {}, false},
      {"cA TRUE in a malformed value", basicConstraints(seq({dertest::boolean(true), integer(-1)})), std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Parts parts;
    parts.extensions = row.extensions;
    const Bytes der = encode(parts);
    Certificate facts;
    facts.notAfter = 42;
    // Starts as the opposite of the default, so a row that expects false passes only if the parser
    // writes the flag.
    facts.isCa = true;
    const bool parsed = parseCertificate(der, facts);
    // Tests whether a value is present, not what it is: a row that expects false still holds a
    // value and goes on to the checks below.
    if (!row.isCa) {
      EXPECT_FALSE(parsed);
      EXPECT_EQ(facts.notAfter, 42) << "facts written on failure";
      continue;
    }
    ASSERT_TRUE(parsed);
    EXPECT_EQ(facts.notAfter, kNotAfter);
    EXPECT_EQ(facts.isCa, *row.isCa);
  }
}

// Every certificate block of the fixtures that both read: the facts as
// OpenSSL's libcrypto tells them: validity, serial, names' DER and CA.
TEST(Certificate, FactsAsOpenSslTellsThem) {
  std::vector<std::filesystem::path> files;
  // Takes in every entry of the folder; a file without a certificate simply gives the inner loop
  // nothing to do.
  for (const auto& entry : std::filesystem::directory_iterator(TESTDATA_DIR)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  int cas = 0;
  int others = 0;
  for (const std::filesystem::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    BIO* bio = BIO_new_file(file.c_str(), "r");
    ASSERT_NE(bio, nullptr);
    // Reads on through the file, passing over blocks of other kinds, until no certificate is left;
    // so later members of a chain are compared too.
    while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
      unsigned char* bytes = nullptr;
      const int length = i2d_X509(certificate, &bytes);
      ASSERT_GT(length, 0);
      const Bytes der(bytes, bytes + length);
      // The bytes are already copied into `der`, which the spans in `facts` point into and which
      // lasts for the whole iteration.
      OPENSSL_free(bytes);
      const bool opensslCa = (X509_get_extension_flags(certificate) & EXFLAG_CA) != 0;
      const auto instant = [](const ASN1_TIME* time) {
        tm broken{};
        EXPECT_EQ(ASN1_TIME_to_tm(time, &broken), 1);
        // timegm takes the fields as UTC; mktime would shift them by the machine's time zone.
        return static_cast<int64_t>(timegm(&broken));
      };
      const int64_t opensslNotBefore = instant(X509_get0_notBefore(certificate));
      const int64_t opensslNotAfter = instant(X509_get0_notAfter(certificate));
      const ASN1_INTEGER* serial = X509_get0_serialNumber(certificate);
      // The serial belongs to the certificate, so its octets are copied before X509_free.
      const Bytes opensslSerial(serial->data, serial->data + serial->length);
      // A Name's DER, without its SEQUENCE header, as the facts keep it.
      const auto nameContents = [](const X509_NAME* name) {
        const unsigned char* encoded = nullptr;
        size_t encodedLength = 0;
        EXPECT_EQ(X509_NAME_get0_der(const_cast<X509_NAME*>(name), &encoded, &encodedLength), 1);
        // Reads past the SEQUENCE header, because the facts hold only what is inside it.
        der::Parser parser(der::Input(encoded, encodedLength));
        der::Input contents;
        EXPECT_TRUE(parser.read(der::kSequence, contents));
        return Bytes(contents.begin(), contents.end());
      };
      const Bytes opensslIssuer = nameContents(X509_get_issuer_name(certificate));
      const Bytes opensslSubject = nameContents(X509_get_subject_name(certificate));
      // Everything needed from OpenSSL has been copied by now, so the skip below cannot leak the
      // certificate.
      X509_free(certificate);
      Certificate facts;
      // A certificate that only OpenSSL accepts is passed over here; the counts at the end keep
      // the test from passing with nearly everything skipped.
      if (!parseCertificate(der, facts)) continue;
      EXPECT_EQ(facts.notBefore, opensslNotBefore);
      EXPECT_EQ(facts.notAfter, opensslNotAfter);
      // OpenSSL keeps the magnitude: a leading zero octet that keeps the
      // INTEGER positive is not part of it.
      Bytes serialMagnitude(facts.serial.begin(), facts.serial.end());
      // 00 ff becomes ff. The size check keeps the single 00 of a serial of zero.
      if (serialMagnitude.size() > 1 && serialMagnitude.front() == 0) serialMagnitude.erase(serialMagnitude.begin());
      // OpenSSL may hold zero as no octets at all, where the DER has a single 00.
      if (opensslSerial.empty()) EXPECT_EQ(serialMagnitude, Bytes{0});
      else EXPECT_EQ(serialMagnitude, opensslSerial);
      EXPECT_EQ(Bytes(facts.issuer.begin(), facts.issuer.end()), opensslIssuer);
      EXPECT_EQ(Bytes(facts.subject.begin(), facts.subject.end()), opensslSubject);
      EXPECT_EQ(facts.isCa, opensslCa);
      (opensslCa ? cas : others) += 1;
    }
    BIO_free(bio);
  }
  // Each file's last read fails for want of another block and leaves an error in OpenSSL's queue,
  // which later tests in this thread would otherwise find.
  ERR_clear_error();
  // The comparison must have met both kinds.
  EXPECT_GE(cas, 4);
  EXPECT_GE(others, 10);
}

}  // namespace

}  // namespace x509
