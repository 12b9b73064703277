/*
 * Checks the PKCS#7 reader against two kinds of input: bundles that openssl writes during the run
 * and DER put together by hand for shapes openssl is not asked for. The fixture makes three
 * certificates once; the tests bundle them, read the bundle back and compare the spans with the
 * DER each certificate was made with. Refusals are checked by a piece of their message. The
 * certificates and the directory are shared by the tests, which only read the former and overwrite
 * files in the latter.
 */
#include "inspection/pkcs7/pkcs7.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inspection/testing/der_builder.h"
#include "inspection/testing/tool_fixtures.h"
#include "inspection/testing/tool_run.h"
#include "inspection/x509/certificate.h"
#include "tests/scratch_directory.h"

namespace {

using dertest::Bytes;
using tooltest::MadeCertificate;

// Three certificates and the bundles openssl makes of them, once per binary.
class Pkcs7Test : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch = new ScratchDirectory();
    certificates = new std::vector<MadeCertificate>();
    std::string chain;
    for (const char* name : {"c0", "c1", "c2"}) {
      // The size before each push sets the days: 30, 130, then 230. The certificates thus differ
      // in notAfter, and one returned out of place shows.
      const int days = 30 + 100 * static_cast<int>(certificates->size());
      certificates->push_back(tooltest::makeCertificate(scratch->path(), name, days));
      chain += readFile(certificates->back().pemPath);
    }
    writeFile(*scratch / "chain.pem", chain);
  }
  static void TearDownTestSuite() {
    delete certificates;
    delete scratch;
  }

  // Each call overwrites the same out.p7b, so the bytes are returned as a vector of their own and
  // earlier bundles stay usable. Without "-outform DER" among the options openssl writes PEM.
  static std::vector<uint8_t> bundle(std::vector<std::string> options) {
    std::vector<std::string> argv = {"openssl", "crl2pkcs7"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"-out", *scratch / "out.p7b"});
    tooltest::mustRun(argv);
    return tooltest::readBytes(*scratch / "out.p7b");
  }

  // Static because SetUpTestSuite is: gtest makes a new fixture object for each test, and these
  // must outlive them all.
  static ScratchDirectory* scratch;
  static std::vector<MadeCertificate>* certificates;
};

ScratchDirectory* Pkcs7Test::scratch = nullptr;
std::vector<MadeCertificate>* Pkcs7Test::certificates = nullptr;

// What openssl writes: every certificate, in order, byte for byte, with the
// notAfter openssl reports; CRLs passed over.
TEST_F(Pkcs7Test, ReadsEveryCertificateOpensslBundles) {
  const std::string one = certificates->at(0).pemPath;
  const std::string chain = *scratch / "chain.pem";
  tooltest::MadeCa ca = tooltest::makeCa(scratch->path(), "ca");
  const std::string crl = tooltest::makeCrl(ca, {}, 24, "crl.pem");
  struct Case {
    const char* what;
    std::vector<std::string> options;
    size_t certificates;
    size_t crls;
  } cases[] = {
      {"one, PEM", {"-nocrl", "-certfile", one}, 1, 0},
      {"chain, PEM", {"-nocrl", "-certfile", chain}, 3, 0},
      {"chain, DER", {"-nocrl", "-certfile", chain, "-outform", "DER"}, 3, 0},
      {"with a CRL, DER", {"-in", crl, "-certfile", chain, "-outform", "DER"}, 3, 1},
      {"no certificates", {"-nocrl", "-outform", "DER"}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> file = bundle(c.options);
    // For the PEM cases the spans in the reading point into this vector, so it is declared first
    // and outlives their use.
    std::vector<uint8_t> scratchBytes;
    const pkcs7::Pkcs7Reading reading = pkcs7::readPkcs7(file, scratchBytes);
    ASSERT_EQ(reading.error, "");
    // An ASSERT, since the loop below indexes by the expected count and would run past a shorter
    // result.
    ASSERT_EQ(reading.certificates.size(), c.certificates);
    EXPECT_EQ(reading.crls, c.crls);
    for (size_t i = 0; i < c.certificates; ++i) {
      const MadeCertificate& made = certificates->at(i);
      EXPECT_EQ(reading.certificates[i].name, "");
      const std::span<const uint8_t> der = reading.certificates[i].der;
      // A span has no operator==, so the bytes are copied to be compared.
      EXPECT_EQ(std::vector<uint8_t>(der.begin(), der.end()), made.der);
      x509::Certificate parsed;
      ASSERT_TRUE(x509::parseCertificate(der, parsed));
      EXPECT_EQ(parsed.notAfter, made.notAfter);
    }
  }
}

TEST_F(Pkcs7Test, TakesTheOlderPemLabelAndTextAroundTheBlock) {
  const std::vector<uint8_t> pem = bundle({"-nocrl", "-certfile", *scratch / "chain.pem"});
  std::string text(pem.begin(), pem.end());
  for (const char* end : {"-----BEGIN PKCS7-----", "-----END PKCS7-----"}) {
    std::string relabelled = end;
    relabelled.replace(relabelled.find("PKCS7"), 5, "PKCS #7 SIGNED DATA");
    // If openssl wrote another label, find would give npos and replace would throw, so the test
    // cannot pass without the relabelling.
    text.replace(text.find(end), std::string(end).size(), relabelled);
  }
  // Text that starts with '0', a SEQUENCE's identifier, is still searched.
  text = "0 keys\n-----BEGIN CERTIFICATE-----\nnot this\n-----END CERTIFICATE-----\nbundle:\n" + text;
  std::vector<uint8_t> scratchBytes;
  const pkcs7::Pkcs7Reading reading =
      pkcs7::readPkcs7(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), scratchBytes);
  EXPECT_EQ(reading.error, "");
  EXPECT_EQ(reading.certificates.size(), 3u);
}

// A SignedData around `certificates`, the contents of its [0] field.
Bytes signedData(const Bytes& certificates, const Bytes& after = dertest::set()) {
  using namespace dertest;
  // The outer SEQUENCE pairs the content type with an explicit [0] around the SignedData: version
  // 1, an empty SET of digest algorithms, a content type with no content, then the certificates.
  // The elements stand directly under their [0] tag, with no SET inside it. `after` takes the
  // place of the signerInfos.
  return seq({oid("1.2.840.113549.1.7.2"),
              explicitTag(0, {seq({integer(1), set(), seq({oid("1.2.840.113549.1.7.1")}),
                                   tlv(der::contextSpecificConstructed(0), certificates), after})})});
}

Bytes repeated(const Bytes& element, size_t count) {
  Bytes out;
  for (size_t i = 0; i < count; ++i) out.insert(out.end(), element.begin(), element.end());
  return out;
}

// Each refused file reads no certificate and says why in one sentence.
TEST_F(Pkcs7Test, RefusesWhatIsNoCertificatesOnlyBundleInOneSentence) {
  const std::vector<uint8_t> der = bundle({"-nocrl", "-certfile", *scratch / "chain.pem", "-outform", "DER"});
  // Windows's BER: the outer SEQUENCE with an indefinite length.
  Bytes ber = {0x30, 0x80};
  {
    der::Parser outer{der::Input(der)};
    der::Input contents;
    ASSERT_TRUE(outer.read(der::kSequence, contents));
    ber.insert(ber.end(), contents.begin(), contents.end());
    // Two zero bytes end an indefinite length. Everything inside keeps its definite lengths, so
    // the outer header is the only thing that is not DER.
    ber.insert(ber.end(), {0, 0});
  }
  Bytes trailing = der;
  trailing.push_back(0);
  // The outer length still states the full size, so the contents run out before it is reached.
  const Bytes halfway(der.begin(), der.begin() + static_cast<long>(der.size() / 2));
  using namespace dertest;
  // One past the limit, 4097. Empty SEQUENCEs are enough, as the reader counts elements and does
  // not parse them as certificates.
  const Bytes tooMany = signedData(repeated(seq(), pkcs7::kMaxCertificates + 1));
  const Bytes hundredThousand = signedData(repeated(seq(), 100000));
  const Bytes data = seq({oid("1.2.840.113549.1.7.1"), explicitTag(0, {octetString({1})})});
  // Ends after the content type, so both the optional certificates and the required signerInfos
  // are absent; only the latter is an error.
  const Bytes noSigners = seq({oid("1.2.840.113549.1.7.2"),
                               explicitTag(0, {seq({integer(1), set(), seq({oid("1.2.840.113549.1.7.1")})})})});
  const std::string certificate = readFile(certificates->at(0).pemPath);
  struct Case {
    const char* what;
    Bytes file;
    const char* says;
  } cases[] = {
      {"BER", ber, "written in BER, as Windows writes some .p7b files: a SEQUENCE has an indefinite length"},
      {"truncated", halfway, "truncated: the PKCS#7 file ends inside its ContentInfo, a SEQUENCE of"},
      {"trailing byte", trailing, "1 bytes follow the PKCS#7 structure"},
      {"4097 certificates", tooMany, "more than 4096 certificates"},
      {"100,000 certificates", hundredThousand, "more than 4096 certificates"},
      {"data, not signedData", data, "holds data, not the signedData"},
      {"no signerInfos", noSigners, "in its signerInfos: a SET is missing"},
      {"a PEM certificate", Bytes(certificate.begin(), certificate.end()), "nor holds a well-formed PEM block labelled PKCS7"},
      {"empty", {}, "the file is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> scratchBytes;
    const pkcs7::Pkcs7Reading reading = pkcs7::readPkcs7(c.file, scratchBytes);
    EXPECT_TRUE(reading.certificates.empty());
    // A substring is matched, so the rest of the sentence may change; the full text is printed on
    // a mismatch.
    EXPECT_NE(reading.error.find(c.says), std::string::npos) << reading.error;
    EXPECT_EQ(reading.error.find('\n'), std::string::npos);
  }
}

// Attribute certificates and the other choices of a CertificateSet are no
// certificates: passed over, the certificates around them kept.
TEST_F(Pkcs7Test, PassesOverCertificateChoicesThatAreNotCertificates) {
  const Bytes& first = certificates->at(0).der;
  const Bytes& second = certificates->at(1).der;
  // An empty [2] element, the tag of a version 2 attribute certificate, sits between two real
  // ones, so the reader has to step over it and go on.
  const Bytes set = dertest::cat({first, dertest::tlv(der::contextSpecificConstructed(2), {}), second});
  const Bytes file = signedData(set);
  // The spans point into `file`, which must stay alive while the reading is used.
  const pkcs7::Pkcs7Reading reading = pkcs7::readPkcs7Der(file);
  ASSERT_EQ(reading.error, "");
  ASSERT_EQ(reading.certificates.size(), 2u);
  EXPECT_EQ(reading.certificates[1].der.size(), second.size());
}

}  // namespace
