/*
 * Checks the CRL reader from two sides: CRLs made with openssl must read as the openssl command
 * reports them, and hand-built DER must be read or refused with a given message. The fixture makes
 * a CA and four CRL files once for the suite and shares their paths through static pointers. The
 * first test compares readings with the command's output, the second measures up a long entry
 * list, and the third feeds broken variants. The last two build their input from the small DER
 * builders below the first test, whose signature bytes are arbitrary, so an accepted CRL says
 * nothing about its signature.
 */
#include "inspection/crl/crl.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <string>
#include <vector>

#include "inspection/testing/der_builder.h"
#include "inspection/testing/tool_fixtures.h"
#include "inspection/testing/tool_run.h"
#include "tests/scratch_directory.h"

namespace {

using dertest::Bytes;
using tooltest::mustRun;

// A CA and CRLs that openssl ca makes, once per binary.
class CrlTest : public testing::Test {
 protected:
  // The order of the steps matters. The CA must exist before any CRL, and it remembers
  // revocations: the CRL with no entries has to be made before the two certificates are revoked,
  // while the later one, made with an empty list, still carries both.
  static void SetUpTestSuite() {
    scratch = new ScratchDirectory();
    ca = new tooltest::MadeCa(tooltest::makeCa(scratch->path(), "ca"));
    std::vector<tooltest::MadeCertificate> revoked = {tooltest::makeCertificate(scratch->path(), "r1", 10),
                                                      tooltest::makeCertificate(scratch->path(), "r2", 10)};
    empty = new std::string(tooltest::makeCrl(*ca, {}, 24 * 180, "empty.pem"));
    twoRevoked = new std::string(tooltest::makeCrl(*ca, revoked, 48, "two.pem"));
    // Past 2049 the nextUpdate is a GeneralizedTime.
    generalized = new std::string(tooltest::makeCrl(*ca, {}, 24 * 365 * 40, "generalized.pem"));
    withoutNextUpdate = new std::string(*scratch / "without-next.der");
    // This helper reads the CA's key and certificate from disk, so it can run only once ca is set.
    tooltest::writeBytes(*withoutNextUpdate, crlWithoutNextUpdate());
  }
  static void TearDownTestSuite() {
    delete generalized;
    delete twoRevoked;
    delete empty;
    delete withoutNextUpdate;
    delete ca;
    delete scratch;
  }

  // openssl ca always writes a nextUpdate, so libcrypto makes the CRL
  // without one, a version 1 CRL signed by the CA.
  static Bytes crlWithoutNextUpdate() {
    FILE* keyFile = fopen(ca->ca.keyPath.c_str(), "r");
    EVP_PKEY* key = PEM_read_PrivateKey(keyFile, nullptr, nullptr, nullptr);
    fclose(keyFile);
    FILE* certificateFile = fopen(ca->ca.pemPath.c_str(), "r");
    X509* certificate = PEM_read_X509(certificateFile, nullptr, nullptr, nullptr);
    fclose(certificateFile);
    // A new X509_CRL has no version field, which by the standard means version 1, and no
    // nextUpdate until one is set.
    X509_CRL* crl = X509_CRL_new();
    X509_CRL_set_issuer_name(crl, X509_get_subject_name(certificate));
    // 1800000000 is 2027-01-15 08:00:00 UTC. The setter below copies the time, so it is still
    // freed here.
    ASN1_TIME* now = ASN1_TIME_set(nullptr, 1800000000);
    X509_CRL_set1_lastUpdate(crl, now);
    // Signing comes last because it covers the encoded fields. It also fills in both the inner and
    // the outer signature algorithm, which the reader wants to be equal.
    X509_CRL_sign(crl, key, EVP_sha256());
    unsigned char* der = nullptr;
    // With der null, i2d allocates the buffer itself, which is why it is released with
    // OPENSSL_free after the copy.
    const int size = i2d_X509_CRL(crl, &der);
    Bytes bytes(der, der + size);
    OPENSSL_free(der);
    ASN1_TIME_free(now);
    X509_CRL_free(crl);
    X509_free(certificate);
    EVP_PKEY_free(key);
    return bytes;
  }

  // These are static because gtest makes a new fixture object for each test. The strings hold file
  // paths, not CRL contents.
  static ScratchDirectory* scratch;
  static tooltest::MadeCa* ca;
  static std::string* empty;
  static std::string* twoRevoked;
  static std::string* generalized;
  static std::string* withoutNextUpdate;
};

ScratchDirectory* CrlTest::scratch = nullptr;
tooltest::MadeCa* CrlTest::ca = nullptr;
std::string* CrlTest::empty = nullptr;
std::string* CrlTest::twoRevoked = nullptr;
std::string* CrlTest::generalized = nullptr;
std::string* CrlTest::withoutNextUpdate = nullptr;

// What openssl makes reads as openssl reports it, in PEM and in DER.
TEST_F(CrlTest, ReadsTheUpdatesOpensslReports) {
  struct Case {
    std::string path;
    // Passed to openssl as -inform, and also decides whether the variant with leading text is
    // tried.
    const char* inform;
    size_t revoked;
    size_t entryExtensions;
  } cases[] = {
      {*empty, "PEM", 0, 0},
      {*twoRevoked, "PEM", 2, 2},  // each with its reason code
      {*generalized, "PEM", 2, 2},
      {*withoutNextUpdate, "DER", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string reported = mustRun({"openssl", "crl", "-in", c.path, "-inform", c.inform, "-noout",
                                          "-lastupdate", "-nextupdate", "-dateopt", "iso_8601"});
    // Appending to the whole name keeps the input intact: without-next.der becomes
    // without-next.der.der.
    const std::string der = c.path + ".der";
    mustRun({"openssl", "crl", "-in", c.path, "-inform", c.inform, "-outform", "DER", "-out", der});
    // Text before a PEM block that starts with '0', a SEQUENCE's identifier.
    const std::string leading = *scratch / "leading.pem";
    writeFile(leading, "0 comments\n" + readFile(c.path));
    for (const std::string& path : {c.path, der, leading}) {
      // Text may stand before a PEM block, but in front of DER it would just spoil the file.
      if (path == leading && std::string(c.inform) == "DER") continue;
      // Both buffers given to readCrl are declared before the reading, so they outlive the last
      // use of its issuer view.
      std::vector<uint8_t> scratchBytes;
      // The issuer of a DER file points into the file's bytes.
      const Bytes file = tooltest::readBytes(path);
      const crl::CrlReading reading = crl::readCrl(file, scratchBytes);
      ASSERT_EQ(reading.error, "");
      EXPECT_TRUE(reading.readable);
      EXPECT_EQ(reading.thisUpdate, tooltest::opensslTime(reported, "lastUpdate="));
      // openssl prints NONE for an absent nextUpdate, which leaves no time to compare.
      const bool hasNext = reported.find("nextUpdate=NONE") == std::string::npos;
      EXPECT_EQ(reading.hasNextUpdate, hasNext);
      if (hasNext) {
        EXPECT_EQ(reading.nextUpdate, tooltest::opensslTime(reported, "nextUpdate="));
      }
      EXPECT_EQ(reading.revoked, c.revoked);
      EXPECT_EQ(reading.entryExtensions, c.entryExtensions);
      // The issuer is the CA's subject, byte for byte.
      const Bytes& caDer = ca->ca.der;
      EXPECT_NE(std::search(caDer.begin(), caDer.end(), reading.issuer.begin(), reading.issuer.end()), caDer.end());
    }
  }
}

// The text is not checked, so a test can also build a malformed time, such as one without its
// final Z.
Bytes utc(const char* text) { return dertest::tlv(der::kUtcTime, dertest::text(text)); }

// The OID is ecdsa-with-SHA256, given without parameters.
Bytes algorithm() { return dertest::seq({dertest::oid("1.2.840.10045.4.3.2")}); }

// A Name with a single RDN that holds a single commonName, "ca".
Bytes issuer() {
  using namespace dertest;
  return seq({set({seq({oid("2.5.4.3"), utf8("ca")})})});
}

// Wraps a tbsCertList into a CertificateList. The default outer algorithm equals the one the tests
// put inside; passing another makes the two disagree.
Bytes crlAround(const Bytes& tbs, const Bytes& outerAlgorithm = algorithm()) {
  using namespace dertest;
  return seq({tbs, outerAlgorithm, bitString({1, 2})});
}

// A whole extension list with one reasonCode extension, whose value is the ENUMERATED 1,
// keyCompromise. It serves both as entry extensions and, under [0], as CRL extensions.
Bytes reasonCode() {
  using namespace dertest;
  return seq({seq({oid("2.5.29.21"), octetString({0x0a, 0x01, 0x01})})});
}

// A large CA's CRL lists many entries: read in one walk, quickly.
TEST_F(CrlTest, Reads100000Entries) {
  using namespace dertest;
  const Bytes entry = seq({integer(12345), utc("261231000000Z"), reasonCode()});
  Bytes entries;
  // The entries are identical, so the expected count also shows that repeated serial numbers are
  // counted and not merged. At 35 bytes apiece they fill 3,500,000 bytes, a length that takes
  // three octets.
  for (int i = 0; i < 100000; ++i) entries.insert(entries.end(), entry.begin(), entry.end());
  // The version field holds 1 for version 2, which entry extensions require.
  const Bytes file = crlAround(seq({integer(1), algorithm(), issuer(), utc("261231000000Z"), utc("270101000000Z"),
                                    tlv(der::kSequence, entries)}));
  const crl::CrlReading reading = crl::parseCrlDer(file);
  ASSERT_EQ(reading.error, "");
  EXPECT_EQ(reading.revoked, 100000u);
  EXPECT_EQ(reading.entryExtensions, 100000u);
  // 270101000000Z is 2027-01-01 00:00:00 UTC, or 1798761600 seconds after the epoch.
  EXPECT_EQ(reading.nextUpdate, 1798761600);
}

TEST_F(CrlTest, RefusesWhatIsNoStrictCrlInOneSentence) {
  using namespace dertest;
  const Bytes made = tooltest::readBytes(*withoutNextUpdate);
  Bytes trailing = made;
  trailing.push_back(0);
  // Without its last byte the file is one byte shorter than its outer length says.
  const Bytes cut(made.begin(), made.end() - 1);
  const Bytes v2Entry = seq({integer(5), utc("261231000000Z"), reasonCode()});
  const std::string certificate = readFile(ca->ca.pemPath);
  // Offsets in the messages count from the start of the file. For version 3, the outer SEQUENCE
  // and the tbsCertList have two-byte headers, so the version stands at byte 4. The same sum
  // places the inner length case: 30 05 at byte 4 claims five bytes where two are left.
  struct Case {
    const char* what;
    Bytes file;
    // A part of the expected message, matched anywhere in it; some parts stop before an offset or
    // size.
    const char* says;
  } cases[] = {
      {"truncated", cut, "truncated: the CRL ends inside its CertificateList, a SEQUENCE of"},
      {"a trailing byte", trailing, "1 bytes follow the CRL at byte"},
      {"version 3",
       crlAround(seq({integer(2), algorithm(), issuer(), utc("261231000000Z")})),
       "version field at byte 4 is not 1"},
      {"algorithms differ",
       crlAround(seq({algorithm(), issuer(), utc("261231000000Z")}), seq({oid("1.2.840.10045.4.3.3")})),
       "signature algorithm at byte"},
      {"a time without zone",
       crlAround(seq({algorithm(), issuer(), utc("2612310000000")})),
       "thisUpdate at byte"},
      {"a next update of the wrong type",
       crlAround(seq({algorithm(), issuer(), utc("261231000000Z"), tlv(der::kPrintableString, text("x"))})),
       "found a PrintableString where a [0] element belongs"},
      {"an issuer value of a refused type",
       crlAround(seq({algorithm(), seq({set({seq({oid("2.5.4.3"), integer(1)})})}), utc("261231000000Z")})),
       "the CRL's issuer at byte"},
      {"entry extensions in version 1",
       crlAround(seq({algorithm(), issuer(), utc("261231000000Z"), seq({v2Entry})})),
       "a version 1 CRL carries entry extensions"},
      {"CRL extensions in version 1",
       crlAround(seq({algorithm(), issuer(), utc("261231000000Z"), explicitTag(0, {reasonCode()})})),
       "a version 1 CRL carries extensions"},
      {"an empty extension list",
       crlAround(seq({integer(1), algorithm(), issuer(), utc("261231000000Z"), explicitTag(0, {seq()})})),
       "in its crlExtensions: a SEQUENCE is missing"},
      {"a length past the end", hex("30 84 7f ff ff ff 30 00"),
       "truncated: the CRL ends inside its CertificateList, a SEQUENCE of 2147483647 bytes at byte 0"},
      {"an inner length past its parent", crlAround(hex("30 04 30 05 06 01")),
       "malformed at byte 4, in its tbsCertList: a SEQUENCE of 5 bytes runs past the end of the element around it"},
      {"a signature not a BIT STRING", seq({seq({algorithm(), issuer(), utc("261231000000Z")}), algorithm(),
                                            octetString({1})}),
       "in its signatureValue"},
      {"a PEM certificate", Bytes(certificate.begin(), certificate.end()), "nor holds a well-formed PEM block labelled X509 CRL"},
      {"empty", {}, "the file is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> scratchBytes;
    const crl::CrlReading reading = crl::readCrl(c.file, scratchBytes);
    EXPECT_FALSE(reading.readable);
    EXPECT_NE(reading.error.find(c.says), std::string::npos) << reading.error;
    // A message must stay on one line.
    EXPECT_EQ(reading.error.find('\n'), std::string::npos);
  }
}

}  // namespace
