/*
 * Checks certificate inspection against fixtures, first for single files judged by their first PEM
 * block, then for bundles walked certificate by certificate. Inputs come straight from
 * TESTDATA_DIR or are altered copies written to a scratch directory. Expected expiry times are
 * constants for the single-file tests and are read through OpenSSL for the bundles, so the two
 * parsers are held against one another. The buffer-reuse and bundle tests repeat for the vector
 * levels that supportedVectorLevels() returns, because the result must not depend on the level.
 */
#include "inspection/inspect.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <openssl/err.h>
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "inspection/reading/file_reader.h"
#include "inspection/testing/openssl_pem.h"
#include "inspection/testing/vector_levels.h"
#include "tests/scratch_directory.h"

namespace inspection {

namespace {

// What a file should read as.
struct Expected {
  // 1 for a file that yields a certificate. A default-made Expected is the failing result: 0 here
  // and a notAfter of 0.
  int readable = 0;
  int64_t notAfter = 0;
};

// notAfter of the certificates in the fixtures, as their first lines state.
constexpr int64_t kP256NotAfter = 1935403200;
// Seconds since the Unix epoch, the same scale timegm gives in opensslNotAfters.
constexpr int64_t kChainLeafNotAfter = 2106413130;

// Binary mode keeps DER bytes and line ends as they are on disk. A file that cannot be opened
// gives an empty string, on which pemBlock throws, since find returns npos.
std::string readFixture(const std::string& name) {
  std::ifstream in(std::string(TESTDATA_DIR) + "/" + name, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// The fixture's PEM block, without the comment line in front of it.
std::string pemBlock(const std::string& fixture) { return fixture.substr(fixture.find("-----BEGIN")); }

// Decodes the first certificate in `pem` and encodes it again as DER; an empty string means that
// either step failed. With `der` null on entry, i2d_X509 allocates the output itself, which is why
// it is released with OPENSSL_free.
std::string derOf(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (cert == nullptr) return {};
  unsigned char* der = nullptr;
  int length = i2d_X509(cert, &der);
  X509_free(cert);
  if (length <= 0) return {};
  std::string bytes(reinterpret_cast<char*>(der), static_cast<size_t>(length));
  OPENSSL_free(der);
  return bytes;
}

// The search resumes behind the inserted text. Turning CERTIFICATE into X509 CERTIFICATE would
// otherwise find its own result again and never end. `from` must not be empty.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class Inspect : public testing::Test {
 protected:
  // With an empty dir_, write() would build paths directly under the root directory, so the test
  // stops before its body runs.
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  // The stream is a temporary, closed at the end of its statement, so the content is on disk
  // before the path is returned. An existing file of the same name is replaced.
  std::string write(const std::string& name, const std::string& content) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // Must stay declared before dir_, which is initialized from it.
  ScratchDirectory scratch_;
  const std::string dir_ = scratch_.path();
};

// A body that is not valid base64 is expected to be passed over: "Zg" without its padding gives
// way to the good block behind it. A first block that decodes to something other than exactly one
// certificate settles the file as unreadable, even with a good block after it, as the empty block
// shows.
TEST_F(Inspect, ReadsTheFirstBlockOfFiles) {
  const std::string fixture = readFixture("ec-p256.pem");
  const std::string pem = pemBlock(fixture);
  const std::string der = derOf(pem);
  ASSERT_FALSE(der.empty());
  const std::string other = pemBlock(readFixture("rsa-2048.pem"));
  const Expected good = {1, kP256NotAfter};
  const Expected bad = {};

  struct Case {
    const char* name;
    std::string content;
    Expected expected;
  };
  // "text before" holds a BEGIN in the middle of a line, which must not open a block. "labels
  // differ" changes just the END line, so the two labels no longer match.
  const Case cases[] = {
      {"fixture", fixture, good},
      {"block alone", pem, good},
      {"raw der", der, bad},
      {"text before", "# a comment\nsome text -----BEGIN X-----\n\nmore: text\n" + pem, good},
      {"crlf", replaceAll(fixture, "\n", "\r\n"), good},
      {"label X509 CERTIFICATE", replaceAll(pem, "CERTIFICATE", "X509 CERTIFICATE"), good},
      {"any label", replaceAll(pem, "CERTIFICATE", "ANYTHING AT ALL"), good},
      {"empty label", replaceAll(pem, "CERTIFICATE", ""), good},
      {"labels differ", replaceAll(pem, "END CERTIFICATE", "END X509 CERTIFICATE"), bad},
      {"re-encoded", pemtest::opensslPem(der), good},
      {"chain", pem + other, good},
      {"private key first", readFixture("private-key-then-cert.pem"), bad},
      {"chain fixture", readFixture("chain.pem"), {1, kChainLeafNotAfter}},
      {"empty block first", "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n" + pem, bad},
      {"missing padding, then a good block", "-----BEGIN CERTIFICATE-----\nZg\n-----END CERTIFICATE-----\n" + pem, good},
      {"text after padding, then a good block",
       "-----BEGIN CERTIFICATE-----\nZg==\nZg==\n-----END CERTIFICATE-----\n" + pem, good},
      {"bytes after the certificate", pemtest::opensslPem(der + std::string(2, '\0')), bad},
      {"two certificates in one body", pemtest::opensslPem(der + derOf(other)), bad},
      {"truncated certificate", pemtest::opensslPem(der.substr(0, der.size() - 3)), bad},
      {"empty file", "", bad},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Inspection got = inspectCertificate(write("certificate.pem", c.content).c_str());
    EXPECT_EQ(got.readable, c.expected.readable);
    EXPECT_EQ(got.certificate.notAfter, c.expected.notAfter);
  }
}

TEST_F(Inspect, FailsOnPathsThatCannotBeRead) {
  std::string file = write("file", pemBlock(readFixture("ec-p256.pem")));
  // An absent file, a directory, and a path that treats a regular file as a directory; the last
  // needs `file` to exist, hence the write before the loop.
  for (const std::string& path : {dir_ + "/missing", dir_, file + "/below"}) {
    SCOPED_TRACE(path);
    Inspection got = inspectCertificate(path.c_str());
    EXPECT_EQ(got.readable, 0);
    EXPECT_EQ(got.certificate.notAfter, 0);
  }
}

// One set of buffers serves many files; nothing of one file may leak into the
// result of the next.
TEST_F(Inspect, BuffersCarryNothingFromFileToFile) {
  const std::string pem = pemBlock(readFixture("ec-p256.pem"));
  struct Step {
    std::string path;
    Expected expected;
  };
  // The order matters: failing steps follow successful ones, so a stale notAfter would show up as
  // a wrong nonzero value. The files have different names because they are all written while this
  // array is built, before the first step runs.
  const Step steps[] = {
      {write("good.pem", pem), {1, kP256NotAfter}},
      {dir_ + "/missing", {}},
      {std::string(TESTDATA_DIR) + "/chain.pem", {1, kChainLeafNotAfter}},
      {write("empty.pem", ""), {}},
      {write("short.pem", pem.substr(0, pem.size() / 2)), {}},
      {write("padding.pem", "-----BEGIN X-----\nZg\n-----END X-----\n"), {}},
      {std::string(TESTDATA_DIR) + "/ec-p256.pem", {1, kP256NotAfter}},
  };
  for (pem::VectorLevel level : pem::supportedVectorLevels()) {
    SCOPED_TRACE(pem::vectorLevelName(level));
    // Created once per level and shared by all steps of that level; making it inside the inner
    // loop would defeat the test.
    InspectionBuffers buffers;
    buffers.vectorLevel = level;
    for (const Step& step : steps) {
      SCOPED_TRACE(step.path);
      Inspection got = inspectCertificate(step.path.c_str(), buffers);
      EXPECT_EQ(got.readable, step.expected.readable);
      EXPECT_EQ(got.certificate.notAfter, step.expected.notAfter);
    }
  }
}

// The notAfter of each certificate OpenSSL's libcrypto reads from `text`, in
// order; it passes over blocks of other kinds as the bundle does.
std::vector<int64_t> opensslNotAfters(const std::string& text) {
  BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
  std::vector<int64_t> notAfters;
  // The loop ends on the first null, which libcrypto returns at the end of the text as well as on
  // an error.
  while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    tm fields{};
    EXPECT_EQ(ASN1_TIME_to_tm(X509_get0_notAfter(certificate), &fields), 1);
    // The fields are in UTC, so timegm is needed; mktime would shift them by the local time zone.
    notAfters.push_back(static_cast<int64_t>(timegm(&fields)));
    X509_free(certificate);
  }
  // Running out of blocks leaves an error in OpenSSL's queue, which would otherwise still be there
  // for later calls on this thread.
  ERR_clear_error();
  BIO_free(bio);
  return notAfters;
}

// Each certificate block of a bundle in order, with its position, the line of
// its BEGIN line and OpenSSL's notAfter; keys between them neither count nor
// stop the walk, whether bodies are decoded in the room or over their text.
class CertificateBlocksAtLevel : public testing::TestWithParam<pem::VectorLevel> {};

TEST_P(CertificateBlocksAtLevel, EveryCertificateInOrderAsOpenSslReadsThem) {
  const pem::VectorLevel level = GetParam();
  struct Row {
    const char* file;
    std::vector<size_t> lines;
    // Counts blocks of any kind: fullchain-with-key.pem has three certificates but four blocks,
    // the fourth being its key.
    size_t pemBlocks;
  };
  const Row rows[] = {
      {"fullchain-with-key.pem", {2, 18, 29}, 4},
      {"chain.pem", {2, 13}, 2},
      {"ca-first.pem", {2, 14}, 2},
      {"ec-p256.pem", {2}, 1},
      {"private-key.pem", {}, 1},
      {"der.cer", {}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const std::string text = readFixture(row.file);
    const std::vector<int64_t> expected = opensslNotAfters(text);
    // Checks the table against OpenSSL and makes row.lines[count] valid wherever expected[count]
    // is.
    ASSERT_EQ(expected.size(), row.lines.size());
    // In the room or over their text, and from a file read as the probe reads.
    std::vector<uint8_t> room(kDecodeRoomBytes);
    InspectionBuffers buffers;
    buffers.vectorLevel = level;
    const std::string path = std::string(TESTDATA_DIR) + "/" + row.file;
    // Fills the buffers that variant 2 walks, so it has to come before the loop.
    ASSERT_TRUE(reading::readWholeFile(path.c_str(), buffers.data, buffers.deadline, buffers.closing));
    for (int variant = 0; variant < 3; ++variant) {
      // Decoding over the text changes it, so a fresh copy is made for each variant. Variant 1
      // passes an empty room and thereby decodes in place.
      std::string data = text;
      CertificateBlocks blocks = variant == 0   ? CertificateBlocks(data, room, level)
                                 : variant == 1 ? CertificateBlocks(data, {}, level)
                                                : CertificateBlocks(buffers);
      CertificateBlock certificate;
      size_t count = 0;
      while (blocks.next(certificate)) {
        // Stops the test before a surplus certificate would index past the end of both vectors.
        ASSERT_LT(count, expected.size());
        // Positions start at 1 and count certificates alone, so a key between two of them leaves
        // no gap.
        EXPECT_EQ(certificate.position, count + 1);
        EXPECT_EQ(certificate.line, row.lines[count]);
        EXPECT_EQ(certificate.inspection.readable, 1);
        EXPECT_EQ(certificate.inspection.certificate.notAfter, expected[count]);
        ++count;
      }
      EXPECT_EQ(count, expected.size());
      // The totals are compared after next() has returned false, when the walk has passed the
      // whole text.
      EXPECT_EQ(blocks.certificateBlocks(), expected.size());
      EXPECT_EQ(blocks.pemBlocks(), row.pemBlocks);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryLevel, CertificateBlocksAtLevel, testing::ValuesIn(pem::supportedVectorLevels()),
                         vectorLevelTestName);

}  // namespace

}  // namespace inspection
