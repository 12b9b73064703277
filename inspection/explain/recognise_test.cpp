/*
 * Runs the recogniser over files that openssl and keytool have just written, plus a few made by
 * hand, and checks the shape it gives for each; a second test checks the config line and the words
 * for a shape. The first test builds its files in a scratch directory, later ones out of earlier
 * ones, so the order of the commands matters: the bundle must exist before the PKCS#7 files made
 * from it.
 */
#include "inspection/explain/recognise.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "inspection/testing/tool_fixtures.h"
#include "inspection/testing/tool_run.h"
#include "tests/scratch_directory.h"

namespace {

using Bytes = std::vector<uint8_t>;
using explain::FileShape;
using tooltest::mustRun;

Bytes bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Every kind of file the launcher reads, as the real tools write it, looks
// like what it is; other files like nothing.
TEST(RecogniseFileShape, TellsEachFormatTheToolsWrite) {
  // Set before the first tool starts, since a child process takes its environment at its start.
  setenv("LANG", "C.UTF-8", 1);
  ScratchDirectory scratch;
  const std::string dir = scratch.path();
  const tooltest::MadeCertificate one = tooltest::makeCertificate(dir, "one", 30);
  const tooltest::MadeCertificate two = tooltest::makeCertificate(dir, "two", 60);
  writeFile(dir + "/bundle.pem", readFile(one.pemPath) + readFile(two.pemPath));
  const tooltest::MadeCa ca = tooltest::makeCa(dir, "ca");
  const std::string crl = tooltest::makeCrl(ca, {}, 24, "crl.pem");
  mustRun({"openssl", "crl", "-in", crl, "-outform", "DER", "-out", dir + "/crl.der"});
  mustRun({"openssl", "crl2pkcs7", "-nocrl", "-certfile", dir + "/bundle.pem", "-out", dir + "/chain.p7b"});
  mustRun({"openssl", "crl2pkcs7", "-nocrl", "-certfile", dir + "/bundle.pem", "-outform", "DER", "-out",
           dir + "/chain.p7b.der"});
  mustRun({"openssl", "pkcs12", "-export", "-in", one.pemPath, "-inkey", one.keyPath, "-passout", "pass:x", "-out",
           dir + "/default.p12"});
  // -legacy picks older encryption algorithms; the recogniser stops at authSafe's content type,
  // ahead of anything encrypted, so the shape must not change.
  mustRun({"openssl", "pkcs12", "-export", "-legacy", "-in", one.pemPath, "-inkey", one.keyPath, "-passout",
           "pass:x", "-out", dir + "/legacy.p12"});
  // The type doubles as the file's suffix, which the cases below read back, as in trust.JKS.
  for (const char* type : {"JKS", "JCEKS", "PKCS12"}) {
    mustRun({"keytool", "-importcert", "-noprompt", "-storetype", type, "-keystore", dir + "/trust." + type,
             "-storepass", "changeit", "-alias", "one", "-file", one.pemPath});
  }
  writeFile(dir + "/kubeconfig", "apiVersion: v1\nkind: Config\nclusters:\n- cluster:\n    server: https://x\n");
  // A PEM block whose label is not one the recogniser counts.
  writeFile(dir + "/key.pem", readFile(one.keyPath));
  // Windows's BER: the DER bundle's outer SEQUENCE with an indefinite length.
  Bytes ber = tooltest::readBytes(dir + "/chain.p7b.der");
  // Tag and first length octet, then the octets a long form announces: 30 82 xx xx has 2 + 2 = 4.
  const size_t header = ber[1] < 0x80 ? 2 : 2 + (ber[1] & 0x7fu);
  ber.erase(ber.begin(), ber.begin() + static_cast<long>(header));
  ber.insert(ber.begin(), {0x30, 0x80});
  // The two zero octets that end an indefinite length's contents.
  ber.insert(ber.end(), {0, 0});

  // The last cases end in kUnknown at different steps: 30 03 02 01 05 holds an INTEGER 5 where a
  // PFX has 3, the cut certificate's length runs past its 40 bytes, and the empty input must not
  // have its first byte read.
  struct Case {
    std::string what;
    Bytes bytes;
    FileShape shape;
  } cases[] = {
      {"PEM certificate", tooltest::readBytes(one.pemPath), FileShape::kPemCertificate},
      {"PEM bundle", tooltest::readBytes(dir + "/bundle.pem"), FileShape::kPemBundle},
      {"PEM CRL", tooltest::readBytes(crl), FileShape::kPemCrl},
      {"PEM PKCS#7", tooltest::readBytes(dir + "/chain.p7b"), FileShape::kPemPkcs7},
      {"DER certificate", one.der, FileShape::kDerCertificate},
      {"DER CRL", tooltest::readBytes(dir + "/crl.der"), FileShape::kDerCrl},
      {"DER PKCS#7", tooltest::readBytes(dir + "/chain.p7b.der"), FileShape::kDerPkcs7},
      {"BER PKCS#7", ber, FileShape::kDerPkcs7},
      {"PKCS#12, OpenSSL 3's default", tooltest::readBytes(dir + "/default.p12"), FileShape::kPkcs12},
      {"PKCS#12, legacy", tooltest::readBytes(dir + "/legacy.p12"), FileShape::kPkcs12},
      {"PKCS#12, keytool", tooltest::readBytes(dir + "/trust.PKCS12"), FileShape::kPkcs12},
      {"JKS", tooltest::readBytes(dir + "/trust.JKS"), FileShape::kJks},
      {"JCEKS", tooltest::readBytes(dir + "/trust.JCEKS"), FileShape::kJceks},
      {"kubeconfig", tooltest::readBytes(dir + "/kubeconfig"), FileShape::kKubeconfig},
      {"a PEM private key", tooltest::readBytes(dir + "/key.pem"), FileShape::kUnknown},
      {"a DER SEQUENCE of nothing known", {0x30, 0x03, 0x02, 0x01, 0x05}, FileShape::kUnknown},
      {"a cut DER certificate", Bytes(one.der.begin(), one.der.begin() + 40), FileShape::kUnknown},
      {"text", bytesOf("hello\n"), FileShape::kUnknown},
      {"empty", {}, FileShape::kUnknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(explain::recogniseFileShape(c.bytes), c.shape) << c.what;
  }
}

// The path's space comes through unquoted, and the PKCS#12 line keeps its first /PATH, since just
// the last PATH is replaced.
TEST(RecogniseFileShape, NamesTheLineThatWatchesTheFile) {
  struct Case {
    FileShape shape;
    const char* line;
  } cases[] = {
      {FileShape::kPemCertificate, "/etc/a b.pem"},
      {FileShape::kPemBundle, "bundle /etc/a b.pem"},
      {FileShape::kDerCertificate, "der /etc/a b.pem"},
      {FileShape::kDerCrl, "crl /etc/a b.pem"},
      {FileShape::kPemPkcs7, "pkcs7 /etc/a b.pem"},
      {FileShape::kPkcs12, "pkcs12 passphrase-file=/PATH /etc/a b.pem"},
      {FileShape::kJceks, "jks /etc/a b.pem"},
      {FileShape::kKubeconfig, "kubeconfig /etc/a b.pem"},
      {FileShape::kUnknown, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(explain::watchLine(c.shape, "/etc/a b.pem"), c.line);
  EXPECT_EQ(explain::fileShapeWords(FileShape::kDerCrl), "a DER CRL");
}

}  // namespace
