#include "inspection/explain/explain.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>
#include <string>
#include <vector>

#include "inspection/inspect.h"
#include "inspection/pem/pem.h"
#include "inspection/reading/file_reader.h"
#include "inspection/testing/openssl_pem.h"
#include "tests/scratch_directory.h"

namespace explain {

namespace {

std::string fixture(const std::string& name) { return std::string(TESTDATA_DIR) + "/" + name; }

// Every fixture: a good one is explained with the probe's own verdict and
// notAfter, a refused one with words that name the rule it was made to break.
TEST(Explain, Fixtures) {
  struct Row {
    const char* file;
    const char* reasonNames;  // nullptr: the file reads good
  };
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
      {"fullchain-with-key.pem", nullptr},
      {"ca-first.pem", nullptr},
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
  inspection::InspectionBuffers buffers;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    std::string path = fixture(row.file);
    inspection::Inspection probe = inspection::inspectCertificate(path.c_str());
    Explanation explanation = explainCertificate(path.c_str(), buffers);
    EXPECT_EQ(explanation.inspection.readable, probe.readable);
    EXPECT_EQ(explanation.inspection.certificate.notAfter, probe.certificate.notAfter);
    if (row.reasonNames == nullptr) {
      EXPECT_EQ(probe.readable, 1);
      EXPECT_EQ(explanation.reason, "");
    } else {
      EXPECT_EQ(probe.readable, 0);
      EXPECT_NE(explanation.reason.find(row.reasonNames), std::string::npos) << explanation.reason;
    }
  }
}

// Well-formed PEM that is no certificate: "MAA=" decodes to the two octets 30 00, an empty
// SEQUENCE. It serves where the block must be readable as PEM but its contents do not matter.
const char kPem[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MAA=\n"
    "-----END CERTIFICATE-----\n";

// Files that hold no PEM block, or none that can be read: the first BEGIN
// line's candidate is diagnosed, its lines written out and its texts quoted.
TEST(Explain, FilesWithoutABlock) {
  const std::string invalid = "no PEM block is valid: ";
  struct Row {
    const char* name;
    std::string contents;
    std::string reason;
  };
  const Row rows[] = {
      {"empty", "", "the file is empty"},
      {"plain text", "hello\n", "no line starts with \"-----BEGIN \": the file holds no PEM block"},
      {"indented BEGIN", std::string("\n ") + kPem,
       "its \"-----BEGIN \" (line 2) does not start its line: it is indented or follows a byte-order mark"},
      {"byte-order mark", std::string("\xef\xbb\xbf") + kPem,
       "its \"-----BEGIN \" (line 1) does not start its line: it is indented or follows a byte-order mark"},
      {"BEGIN line without dashes", "x\n-----BEGIN CERTIFICATE\nMAA=\n-----END CERTIFICATE-----\n",
       invalid + "the BEGIN line (line 2) does not end with \"-----\""},
      {"ends in header lines", "-----BEGIN X-----\nProc-Type: 4,ENCRYPTED\n",
       invalid + "the file ends after the BEGIN line (line 1) and its header lines, with no body and no END line"},
      {"no END line", "-----BEGIN X-----\nMAA=\n",
       invalid + "no line starting with \"-----END \" follows the BEGIN line (line 1)"},
      {"text after END", "-----BEGIN X-----\nMAA=\n-----END X----- x\n",
       invalid + "the END line (line 3) does not end with \"-----\" (text or a stray carriage return after it)"},
      {"labels differ", "-----BEGIN X-----\nMAA=\n-----END a\"b\\c-----\n",
       invalid + "the END line (line 3) has the label \"a\\x22b\\x5cc\", the BEGIN line (line 1) \"X\""},
      {"not base64", "-----BEGIN X-----\nMA*A\n-----END X-----\n",
       invalid + "the base64 body holds \"*\", which is not base64 (line 2), in the block that begins on line 1"},
      {"padding missing", "-----BEGIN X-----\nMAA\n-----END X-----\n",
       invalid + "the base64 body lacks its \"=\" padding (its length is not a multiple of four), in the block "
                 "that begins on line 1"},
      {"text after padding", "-----BEGIN X-----\nMAA=-\n-----END X-----\n",
       invalid + "text follows the base64 body's \"=\" padding (line 2), in the block that begins on line 1"},
      {"digits after padding", "-----BEGIN X-----\nMAA=\nMAA=\n-----END X-----\n",
       invalid + "base64 digits follow the \"=\" padding (line 3), in the block that begins on line 1"},
      {"misplaced padding", "-----BEGIN X-----\nM===\n-----END X-----\n",
       invalid + "the base64 body has a misplaced \"=\" (line 2), in the block that begins on line 1"},
  };
  ScratchDirectory directory;
  inspection::InspectionBuffers buffers;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string path = directory / "file.pem";
    writeFile(path, row.contents);
    EXPECT_EQ(inspection::inspectCertificate(path.c_str()).readable, 0);
    Explanation explanation = explainCertificate(path.c_str(), buffers);
    EXPECT_EQ(explanation.inspection.readable, 0);
    EXPECT_EQ(explanation.reason, row.reason);
  }
}

// Each read failure in its own words; the path tells a missing file from a
// symbolic link to one, whose target is quoted as a label value.
TEST(Explain, FilesThatCannotBeRead) {
  ScratchDirectory directory;
  std::string large = directory / "large.pem";
  int fd = open(large.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(reading::kMaxCertificateFileBytes + 1)), 0);
  close(fd);
  std::string file = directory / "file.pem";
  writeFile(file, "text\n");
  ASSERT_EQ(symlink("gone\t/x.pem", (directory / "dangling.pem").c_str()), 0);
  ASSERT_EQ(symlink("loop.pem", (directory / "loop.pem").c_str()), 0);
  ASSERT_EQ(symlink("file.pem", (directory / "good-link.pem").c_str()), 0);
  // A FIFO whose writer stays open without writing.
  std::string fifo = directory / "fifo.pem";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int keeper = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(keeper, 0);
  int writer = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  close(keeper);
  struct Row {
    std::string path;
    const char* reason;
  };
  const Row rows[] = {
      {directory / "missing.pem", "the file does not exist"},
      {directory / "absent/missing.pem", "the file does not exist"},
      {"", "the file does not exist"},
      {directory / "dangling.pem", "the file is a dangling symbolic link to \"gone\\\\t/x.pem\""},
      {directory / "good-link.pem/below", "the file cannot be opened: Not a directory"},
      {directory / "loop.pem", "the file cannot be opened: Too many levels of symbolic links"},
      {directory.path(), "the file cannot be read: Is a directory"},
      {large, "the file is larger than the read cap of 16 MiB, so it is not read"},
      {fifo, "the file is not a regular file and did not reach its end within the run's 2-second wait for such files"},
  };
  inspection::InspectionBuffers buffers;
  alarm(10);  // a hang kills the test instead of the whole run
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    Explanation explanation = explainCertificate(row.path.c_str(), buffers);
    EXPECT_EQ(explanation.inspection.readable, 0);
    EXPECT_EQ(explanation.reason, row.reason);
  }
  alarm(0);
  close(writer);
}

// As root the check runs in a child that has dropped to nobody.
TEST(Explain, FileThatMayNotBeOpened) {
  ScratchDirectory directory;
  std::string file = directory / "secret.pem";
  writeFile(file, kPem);
  // Mode 0 keeps out even the owner, but not root, who may open the file whatever its mode is.
  ASSERT_EQ(chmod(file.c_str(), 0), 0);
  int words[2];
  ASSERT_EQ(pipe(words), 0);
  // Dropping root cannot be undone within a process, so it happens in a child and the test process
  // keeps its rights. The reason comes back through the pipe.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    // The group goes first: after setuid the process no longer has the right to change its group.
    // Under an ordinary user neither call is made.
    if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(1);
    inspection::InspectionBuffers buffers;
    const std::string reason = explainCertificate(file.c_str(), buffers).reason;
    // _exit ends the child without running exit handlers or flushing stdio buffers copied from the
    // test process. The status is 0 only when the whole reason was written.
    _exit(write(words[1], reason.data(), reason.size()) == static_cast<ssize_t>(reason.size()) ? 0 : 1);
  }
  // The parent's copy of the write end must be closed before the read below. With it open, a child
  // that sent an empty reason would leave read waiting for ever; closed, read returns 0 and the
  // length check fails.
  close(words[1]);
  int status = 0;
  // Waiting before reading cannot lock up, since the one short sentence fits in the pipe's buffer
  // and the child never waits for a reader.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A raw wait status of 0 means both that the child exited normally and that its exit code was 0;
  // death by a signal gives another value.
  ASSERT_EQ(status, 0);
  char text[200];
  const ssize_t length = read(words[0], text, sizeof text);
  close(words[0]);
  ASSERT_GT(length, 0);
  EXPECT_EQ(std::string(text, static_cast<size_t>(length)), "the file cannot be opened: Permission denied");
}

// A body too long for the room after the file is decoded over its own text;
// the reason is still read from the block and the DER left where they were.
TEST(Explain, LongBlocksDecodedInPlace) {
  std::vector<uint8_t> certificate;
  ASSERT_TRUE(pem::findFirstPemBlock(readFile(fixture("ec-p256.pem")), certificate, pem::detectVectorLevel()));
  std::vector<uint8_t> padded = certificate;
  padded.resize(certificate.size() + inspection::kDecodeRoomBytes);
  const std::vector<uint8_t> key(inspection::kDecodeRoomBytes + 1000, 0x41);
  struct Row {
    const char* name;
    std::string contents;
    std::string reason;
  };
  const Row rows[] = {
      {"a long key", "x\n" + pemtest::opensslPem(key, "PRIVATE KEY"),
       "the first PEM block is labelled \"PRIVATE KEY\" (line 2), not a certificate"},
      {"a certificate and zeros", pemtest::opensslPem(padded),
       "at byte " + std::to_string(certificate.size()) + " of the PEM block on line 1"},
  };
  ScratchDirectory directory;
  inspection::InspectionBuffers buffers;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string path = directory / "file.pem";
    writeFile(path, row.contents);
    const inspection::InspectionDetail detail = inspection::inspectCertificateDetailed(path.c_str(), buffers);
    EXPECT_EQ(detail.inspection.readable, 0);
    EXPECT_TRUE(detail.read);
    EXPECT_TRUE(detail.blockFound);
    const std::string reason = explainInspection(path.c_str(), detail, buffers);
    EXPECT_NE(reason.find(row.reason), std::string::npos) << reason;
  }
}

// The line the companion prints, and the launcher too.
TEST(Explain, Lines) {
  Explanation good;
  good.inspection.readable = 1;
  good.inspection.certificate.notAfter = 1935403200;
  Explanation bad{{}, "the file does not exist"};
  EXPECT_EQ(explanationLine("/etc/ssl/a.pem", good),
            "\"/etc/ssl/a.pem\": readable 1, notAfter 2031-05-01T12:00:00Z (1935403200)");
  EXPECT_EQ(explanationLine("a\"b\nc\td.pem", bad),
            "\"a\\\"b\\nc\\\\td.pem\": readable 0: the file does not exist");
}

// The values sit on the edges of the calendar arithmetic. Instant -1 must round down to the day
// before 1970, second 86399, where a division towards zero would stay on day 0. The year 2000 is
// divisible by 400 and so has a 29 February. Year 0 is padded to four digits, and year 10000 takes
// five.
TEST(Explain, FormatsInstantsInUtc) {
  EXPECT_EQ(formatInstant(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(formatInstant(-1), "1969-12-31T23:59:59Z");
  EXPECT_EQ(formatInstant(951782400), "2000-02-29T00:00:00Z");
  EXPECT_EQ(formatInstant(-62167219200), "0000-01-01T00:00:00Z");
  EXPECT_EQ(formatInstant(253402387199), "10000-01-01T23:59:59Z");
}

// Bytes in memory read as the file that holds them, fixture by fixture: the
// same verdict, block and reason, with the probe's room or none.
TEST(Explain, BytesReadAsTheirFile) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(TESTDATA_DIR)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 28u);
  inspection::InspectionBuffers buffers;
  for (const std::filesystem::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const inspection::InspectionDetail fromFile = inspection::inspectCertificateDetailed(file.c_str(), buffers);
    ASSERT_TRUE(fromFile.read);
    const std::string fileReason = explainInspection(file.c_str(), fromFile, buffers);
    std::vector<uint8_t> room(inspection::kDecodeRoomBytes);
    for (std::span<uint8_t> given : {std::span<uint8_t>(room), std::span<uint8_t>()}) {
      std::string bytes = readFile(file);
      const inspection::InspectionDetail detail =
          inspection::inspectCertificateBytes(bytes, given, pem::detectVectorLevel());
      EXPECT_TRUE(detail.read);
      EXPECT_EQ(detail.inspection.readable, fromFile.inspection.readable);
      EXPECT_EQ(detail.inspection.certificate.notAfter, fromFile.inspection.certificate.notAfter);
      ASSERT_EQ(detail.blockFound, fromFile.blockFound);
      if (detail.blockFound) {
        EXPECT_EQ(detail.block.label, fromFile.block.label);
        EXPECT_EQ(detail.block.beginOffset, fromFile.block.beginOffset);
        EXPECT_EQ(detail.block.endOffset, fromFile.block.endOffset);
        EXPECT_TRUE(std::equal(detail.block.der.begin(), detail.block.der.end(), fromFile.block.der.begin(),
                               fromFile.block.der.end()));
      }
      EXPECT_EQ(explainBytesInspection(bytes, detail), fileReason);
    }
  }
}

// The PEM text of a fixture's blocks, without its comment line.
std::string blocksOf(const std::string& name) {
  const std::string text = readFile(fixture(name));
  // The fixture must hold a BEGIN line: without one find returns npos and substr throws. Raw DER
  // is therefore read with readFile instead.
  return text.substr(text.find("-----BEGIN"));
}

size_t lineOf(const std::string& text, const std::string& part) {
  return 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(text.find(part)), '\n'));
}

// A refused certificate block of a bundle says why with its own line, and
// data without a certificate block says what it holds instead.
TEST(Explain, BundleReasons) {
  const std::string trusted = blocksOf("trusted-certificate.pem");
  const std::string negative = blocksOf("negative-serial.pem");
  // Three certificate blocks: a good one, one in the trusted form and one with a negative serial.
  // The line "text" stands between the last two, where the walk has to pass over it and still
  // count it.
  const std::string bundle = blocksOf("ec-p256.pem") + trusted + "text\n" + negative;
  // The walk gets a copy that it may change, while `bundle` keeps the text as written, which the
  // expected line numbers are counted in.
  std::string data = bundle;
  inspection::CertificateBlocks blocks(data, {}, pem::detectVectorLevel());
  std::vector<std::string> reasons;
  inspection::CertificateBlock certificate;
  while (blocks.next(certificate)) reasons.push_back(explainCertificateBlock(certificate));
  ASSERT_EQ(reasons.size(), 3u);
  EXPECT_EQ(reasons[0], "");
  // The line is that of the trusted block in the whole bundle, not within the block.
  EXPECT_EQ(reasons[1], "the PEM block (line " + std::to_string(lineOf(bundle, trusted)) +
                            ") is OpenSSL's TRUSTED CERTIFICATE form: trust settings follow the certificate; write the "
                            "certificate alone, e.g. with openssl x509 -in FILE -out NEW.pem");
  EXPECT_NE(reasons[2].find("the serial number is negative"), std::string::npos) << reasons[2];
  EXPECT_NE(reasons[2].find("of the PEM block on line " + std::to_string(lineOf(bundle, negative)) + ")"),
            std::string::npos)
      << reasons[2];
  // After a walk that gave certificate blocks, refused ones included, there is no lack of blocks
  // to explain and the text is empty.
  EXPECT_EQ(explainNoCertificateBlock(data, blocks), "");

  struct Row {
    const char* name;
    std::string data;
    const char* reason;
  };
  // Reasons are compared from their start, so a row may stop before the end of the sentence, as
  // "no valid block" does.
  const Row rows[] = {
      {"keys only", "x\n" + blocksOf("private-key.pem") + blocksOf("private-key.pem"),
       "the file holds no certificate block: its first PEM block is labelled \"PRIVATE KEY\" (line 2), not a "
       "certificate"},
      {"empty", "", "the file is empty"},
      {"raw DER", readFile(fixture("der.cer")), "the file holds binary DER, not PEM text"},
      {"no valid block", "-----BEGIN CERTIFICATE-----\nMAA\n-----END CERTIFICATE-----\n",
       "no PEM block is valid: the base64 body lacks its \"=\" padding"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string bytes = row.data;
    inspection::CertificateBlocks none(bytes, {}, pem::detectVectorLevel());
    // The walk has to come to its end first, since the explanation is asked of the walk as well as
    // of the bytes.
    EXPECT_FALSE(none.next(certificate));
    // rfind with position 0 can match only at the start, so this is a test for a prefix.
    EXPECT_EQ(explainNoCertificateBlock(bytes, none).rfind(row.reason, 0), 0u) << explainNoCertificateBlock(bytes, none);
  }
}

// The later certificate block the companion names: for a CA first, the
// soonest to expire of the later blocks that are not CAs, when sooner than
// the CA; counted as a bundle counts, also past a first block decoded over
// its own text.
TEST(Explain, SoonerLeafAfterACa) {
  constexpr int64_t kCaFirstLeafNotAfter = 1799539200;  // 2027-01-10T00:00:00Z
  const std::string caFirst = blocksOf("ca-first.pem");
  const std::string ca = caFirst.substr(0, caFirst.find("-----BEGIN", 1));
  const std::string leaf = caFirst.substr(ca.size());
  const std::string chainLeaf = blocksOf("chain.pem").substr(0, blocksOf("chain.pem").find("-----BEGIN", 1));
  const std::string padding(70000, '\n');
  struct Row {
    const char* name;
    std::string contents;
    std::optional<size_t> position;  // nullopt: no line
    std::string leafText;            // the block named, to find its line
  };
  const Row rows[] = {
      {"ca-first fixture", readFile(fixture("ca-first.pem")), 2, leaf},
      {"a leaf first", readFile(fixture("chain.pem")), std::nullopt, ""},
      {"a fullchain", readFile(fixture("fullchain-with-key.pem")), std::nullopt, ""},
      {"a CA alone", readFile(fixture("many-extensions.pem")), std::nullopt, ""},
      {"a leaf expiring later", ca + blocksOf("generalized-time.pem"), std::nullopt, ""},
      {"a CA expiring sooner", ca + blocksOf("many-extensions.pem"), std::nullopt, ""},
      {"the soonest of two, past a key", ca + chainLeaf + blocksOf("private-key.pem") + leaf, 3, leaf},
      {"past a refused block", ca + blocksOf("negative-serial.pem") + leaf, 3, leaf},
      {"after a first block decoded in place", "a\nb\n" + ca + leaf + padding, 2, leaf},
      {"a first block that reads 0", blocksOf("private-key-then-cert.pem") + ca + leaf, std::nullopt, ""},
  };
  ScratchDirectory directory;
  inspection::InspectionBuffers buffers;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = directory / "file.pem";
    writeFile(path, row.contents);
    const inspection::InspectionDetail detail = inspection::inspectCertificateDetailed(path.c_str(), buffers);
    const std::optional<SoonerLeaf> found = findSoonerLeaf(detail, buffers);
    ASSERT_EQ(found.has_value(), row.position.has_value());
    if (!found) continue;
    EXPECT_EQ(found->position, *row.position);
    EXPECT_EQ(found->line, lineOf(row.contents, row.leafText));
    EXPECT_EQ(found->expires, kCaFirstLeafNotAfter);
  }
  EXPECT_EQ(soonerLeafLine("/etc/x/ca\tfirst.pem", {2, 14, kCaFirstLeafNotAfter}),
            "\"/etc/x/ca\\\\tfirst.pem\": certificate 2 (line 14) is not a CA and expires sooner, 2027-01-10T00:00:00Z "
            "(1799539200): only the first certificate counts");
}

TEST(Explain, LifetimesAsAPersonSaysThem) {
  constexpr int64_t kHour = 3600;
  constexpr int64_t kDay = 24 * kHour;
  const std::pair<int64_t, const char*> rows[] = {
      {0, "0 hours"},
      {kHour, "1 hour"},
      {36 * kHour, "36 hours"},
      {47 * kHour + 1, "47 hours"},
      {48 * kHour - 1, "2 days"},
      {160 * kHour, "6 days 16 hours"},
      {7 * kDay + kHour, "7 days 1 hour"},
      {47 * kDay, "47 days"},
      {90 * kDay - 1, "90 days"},
      {398 * kDay + 5 * kHour, "398 days"},
      {3652 * kDay, "3652 days"},
      {-1, "notAfter comes before notBefore"},
  };
  for (const auto& [seconds, words] : rows) EXPECT_EQ(describeLifetime(seconds), words) << seconds;
}

// A readable file's certificate and each later certificate block, counted
// as a bundle counts them: a readable one by its identity, a refused one by
// why, and a file that reads 0 by nothing.
TEST(Explain, IdentityOfEachCertificate) {
  const std::string fixtureIdentity =
      "subject CN=ec-p256.example.test,O=Fixtures & Co,C=CZ\n"
      "issuer CN=ec-p256.example.test,O=Fixtures & Co,C=CZ\n"
      "serial 1234\n"
      "valid 2021-05-01T12:00:00Z to 2031-05-01T12:00:00Z (3652 days)\n";
  inspection::InspectionBuffers buffers;
  const std::string good = fixture("ec-p256.pem");
  const inspection::InspectionDetail detail = inspection::inspectCertificateDetailed(good.c_str(), buffers);
  ASSERT_EQ(detail.inspection.readable, 1);
  std::string indented;
  for (size_t at = 0; at < fixtureIdentity.size();) {
    const size_t end = fixtureIdentity.find('\n', at) + 1;
    indented += "> " + fixtureIdentity.substr(at, end - at);
    at = end;
  }
  EXPECT_EQ(identityLines(detail.inspection.certificate, "> "), indented);
  EXPECT_EQ(describeLaterBlocks(detail, buffers).lines, "");

  const std::string caFirst = blocksOf("ca-first.pem");
  const std::string ca = caFirst.substr(0, caFirst.find("-----BEGIN", 1));
  const std::string leaf = caFirst.substr(ca.size());
  const std::string negative = blocksOf("negative-serial.pem");
  const std::string bundle = ca + negative + blocksOf("private-key.pem") + leaf + std::string(70000, '\n');
  ScratchDirectory directory;
  const std::string path = directory / "bundle.pem";
  writeFile(path, bundle);
  const inspection::InspectionDetail first = inspection::inspectCertificateDetailed(path.c_str(), buffers);
  ASSERT_EQ(first.inspection.readable, 1);
  const LaterBlocks later = describeLaterBlocks(first, buffers);
  const std::string refused = "  certificate 2 (line " + std::to_string(lineOf(bundle, negative)) + "): readable 0: ";
  ASSERT_EQ(later.lines.rfind(refused, 0), 0u) << later.lines;
  EXPECT_NE(later.lines.find("the serial number is negative"), std::string::npos) << later.lines;
  const std::string leafLines = "\n  certificate 3 (line " + std::to_string(lineOf(bundle, leaf)) +
                                ")\n"
                                "    subject CN=ca-first.example.test,O=Fixtures & Co,C=CZ\n"
                                "    issuer CN=Fixture CA,O=Fixtures & Co,C=CZ\n"
                                "    serial 1234\n"
                                "    valid 2021-05-01T12:00:00Z to 2027-01-10T00:00:00Z (2080 days)\n";
  EXPECT_TRUE(later.lines.ends_with(leafLines)) << later.lines;
  EXPECT_EQ(std::count(later.lines.begin(), later.lines.end(), '\n'), 6);
  ASSERT_TRUE(later.soonerLeaf.has_value());
  EXPECT_EQ(later.soonerLeaf->position, 3u);

  const std::string unreadable = fixture("private-key-then-cert.pem");
  const inspection::InspectionDetail zero = inspection::inspectCertificateDetailed(unreadable.c_str(), buffers);
  const LaterBlocks none = describeLaterBlocks(zero, buffers);
  EXPECT_EQ(none.lines, "");
  EXPECT_FALSE(none.soonerLeaf.has_value());
}

}  // namespace

}  // namespace explain
