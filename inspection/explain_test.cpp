/*
 * Checks that explaining a certificate file gives the same verdict as inspecting it, and that the
 * reason names what is wrong. Tables of rows cover stored fixtures, texts written to a scratch
 * directory and paths that cannot be read. Within a test, one InspectionBuffers object is reused
 * from row to row. Expected reasons are matched as substrings, so the words around them may
 * change. The last test covers formatInstant alone.
 */
#include "inspection/explain.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "inspection/file_reader.h"
#include "inspection/inspect.h"
#include "tests/scratch_directory.h"

namespace {

std::string fixture(const std::string& name) { return std::string(TESTDATA_DIR) + "/" + name; }

// Every fixture: a good one is explained with the probe's own verdict and
// notAfter, a refused one with words that name the rule it was made to break.
TEST(Explain, Fixtures) {
  struct Row {
    const char* file;
    const char* reasonNames;  // nullptr: the file reads good
  };
  // Good means that the file reads as a certificate, not that it is still in date: the expired.pem
  // row expects no reason. Refused rows quote only part of the sentence, so one may start in the
  // middle of a parenthesis.
  const Row rows[] = {
      {"ec-p256.pem", nullptr},
      {"ec-p224.pem", nullptr},
      {"ec-p384.pem", nullptr},
      {"ec-p521.pem", nullptr},
      {"rsa-2048.pem", nullptr},
      {"ed25519.pem", nullptr},
      {"dsa.pem", nullptr},
      {"expired.pem", nullptr},
      {"v1.pem", nullptr},
      {"generalized-time.pem", nullptr},
      {"chain.pem", nullptr},
      {"many-extensions.pem", nullptr},
      {"critical-false.pem", nullptr},
      {"epoch.pem", nullptr},
      {"year-1950.pem", nullptr},
      {"year-2049.pem", nullptr},
      {"trusted-certificate.pem", "TRUSTED CERTIFICATE form: trust settings follow the certificate"},
      {"private-key-then-cert.pem", "the first PEM block is labelled \"PRIVATE KEY\" (line 2), not a certificate"},
      {"private-key.pem", "the first PEM block is labelled \"PRIVATE KEY\" (line 2), not a certificate"},
      {"brainpool.pem", "curve 1.3.36.3.3.2.8.1.1.7 (brainpoolP256r1), not one of P-224, P-256, P-384 and P-521"},
      {"compressed-point.pem", "P-256 is a compressed point"},
      {"universal-string.pem", "commonName) is a UniversalString"},
      {"negative-serial.pem", "the serial number is negative"},
      {"zero-offset.pem", "\"310501120000+0000\" is not written canonically: a zero offset is written \"Z\""},
      {"end-label-mismatch.pem", "END line (line 12) has the label \"X509 CERTIFICATE\", the BEGIN line (line 2)"},
      {"der.cer", "binary DER, not PEM text"},
  };
  InspectionBuffers buffers;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    std::string path = fixture(row.file);
    Inspection probe = inspectCertificate(path.c_str());
    Explanation explanation = explainCertificate(path.c_str(), buffers);
    EXPECT_EQ(explanation.inspection.good, probe.good);
    EXPECT_EQ(explanation.inspection.expires, probe.expires);
    if (row.reasonNames == nullptr) {
      EXPECT_EQ(probe.good, 1);
      EXPECT_EQ(explanation.reason, "");
    } else {
      EXPECT_EQ(probe.good, 0);
      EXPECT_NE(explanation.reason.find(row.reasonNames), std::string::npos) << explanation.reason;
    }
  }
}

// The body is complete base64, three digits and one pad for two bytes, so the rows that put a
// space or a byte-order mark in front of it isolate the fault to the start of the BEGIN line.
const char kPem[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MAA=\n"
    "-----END CERTIFICATE-----\n";

// Files that hold no PEM block, or none that can be read: the first BEGIN
// line's candidate is diagnosed.
TEST(Explain, FilesWithoutABlock) {
  struct Row {
    const char* name;
    std::string contents;
    const char* reasonNames;
  };
  const Row rows[] = {
      {"empty", "", "the file is empty"},
      {"plain text", "hello\n", "no line starts with \"-----BEGIN \""},
      {"indented BEGIN", std::string(" ") + kPem, "(line 1) does not start its line: it is indented"},
      {"byte-order mark", std::string("\xef\xbb\xbf") + kPem, "does not start its line"},
      {"BEGIN line without dashes", "x\n-----BEGIN CERTIFICATE\nMAA=\n-----END CERTIFICATE-----\n",
       "the BEGIN line (line 2) does not end with \"-----\""},
      {"ends in header lines", "-----BEGIN X-----\nProc-Type: 4,ENCRYPTED\n",
       "the file ends after the BEGIN line (line 1) and its header lines"},
      {"no END line", "-----BEGIN X-----\nMAA=\n", "no line starting with \"-----END \" follows the BEGIN line (line 1)"},
      {"text after END", "-----BEGIN X-----\nMAA=\n-----END X----- x\n", "the END line (line 3) does not end with"},
      {"stray CR after END", "-----BEGIN X-----\nMAA=\n-----END X-----\r", "does not end with \"-----\""},
      {"not base64", "-----BEGIN X-----\nMA*A\n-----END X-----\n", "holds \"*\", which is not base64 (line 2)"},
      {"padding missing", "-----BEGIN X-----\nMAA\n-----END X-----\n", "lacks its \"=\" padding"},
      {"text after padding", "-----BEGIN X-----\nMAA=-\n-----END X-----\n", "text follows the base64 body's \"=\""},
      {"digits after padding", "-----BEGIN X-----\nMAA=MAA=\n-----END X-----\n", "digits follow the \"=\" padding"},
      {"misplaced padding", "-----BEGIN X-----\nM===\n-----END X-----\n", "misplaced \"=\" (line 2)"},
  };
  ScratchDirectory directory;
  InspectionBuffers buffers;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Rows share one path, so writeFile has to replace what the row before left there.
    std::string path = directory / "file.pem";
    writeFile(path, row.contents);
    EXPECT_EQ(inspectCertificate(path.c_str()).good, 0);
    Explanation explanation = explainCertificate(path.c_str(), buffers);
    EXPECT_EQ(explanation.inspection.good, 0);
    EXPECT_NE(explanation.reason.find(row.reasonNames), std::string::npos) << explanation.reason;
  }
}

TEST(Explain, FilesThatCannotBeRead) {
  ScratchDirectory directory;
  std::string large = directory / "large.pem";
  int fd = open(large.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  // Extending the empty file to one byte past the cap makes it too large without writing any data.
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kMaxCertificateFileBytes + 1)), 0);
  close(fd);
  struct Row {
    std::string path;
    const char* reasonNames;
  };
  // A directory can be opened read-only, so its failure comes from the read, not the open. The 16
  // MiB is spelled out and has to follow kMaxCertificateFileBytes.
  const Row rows[] = {
      {directory / "missing.pem", "cannot be opened: No such file or directory"},
      {directory.path(), "cannot be read: Is a directory"},
      {large, "larger than the read cap of 16 MiB"},
  };
  InspectionBuffers buffers;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    Explanation explanation = explainCertificate(row.path.c_str(), buffers);
    EXPECT_EQ(explanation.inspection.good, 0);
    EXPECT_NE(explanation.reason.find(row.reasonNames), std::string::npos) << explanation.reason;
  }
}

// Negative instants must round down to the day: -1 is second 86399 of the day before 1970.
// 951782400 is 11016 whole days and lands on a leap day in a century year. The last two pin the
// year's width: padded to four digits for year 0, five for 10000.
TEST(Explain, FormatsInstantsInUtc) {
  EXPECT_EQ(formatInstant(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(formatInstant(-1), "1969-12-31T23:59:59Z");
  EXPECT_EQ(formatInstant(951782400), "2000-02-29T00:00:00Z");
  EXPECT_EQ(formatInstant(-62167219200), "0000-01-01T00:00:00Z");
  EXPECT_EQ(formatInstant(253402387199), "10000-01-01T23:59:59Z");
}

}  // namespace
