/*
 * Runs the probe once over readable, expired, missing, empty and directory operands and checks the
 * complete textfile, from the timestamp line to the last operand.
 */
#include <sys/stat.h>
#include <time.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/probe_process.h"

namespace {

int64_t clockSeconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

TEST(TextfileTest, OneTimestampThenTwoLinesPerOperandInOrder) {
  ScratchDirectory scratch;
  const std::string testdata = TESTDATA_DIR;
  ASSERT_EQ(mkdir((scratch / "certs.d").c_str(), 0755), 0);
  writeFile(scratch / "empty.pem", "");

  // Clock readings on both sides of the run bracket the timestamp. The bounds are inclusive
  // because all three are whole seconds and may be equal.
  const int64_t before = clockSeconds();
  const ProcessResult run = runProcess(
      PROBE_PATH,
      {"certificate_metrics", "-output", "out.prom", testdata + "/ec-p256.pem", "missing.pem",
       testdata + "/expired.pem", "certs.d", "./certs.d/", testdata + "/ec-p256.pem", "empty.pem"},
      scratch.path());
  const int64_t after = clockSeconds();

  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.standardError, "");
  EXPECT_EQ(run.standardOutput, "");
  const std::string text = readFile(scratch / "out.prom");
  const std::string prefix = "vostrel_certificate_probe_timestamp_seconds ";
  ASSERT_EQ(text.rfind(prefix, 0), 0u);
  const size_t firstLine = text.find('\n') + 1;
  // The substring still ends in the line feed, where stoll stops.
  const int64_t timestamp = std::stoll(text.substr(prefix.size(), firstLine - prefix.size()));
  EXPECT_LE(before, timestamp);
  EXPECT_LE(timestamp, after);
  // Operands are neither sorted nor merged: ec-p256.pem appears twice, and "certs.d" and
  // "./certs.d/" give the same label twice. An expired certificate still reads as 1.
  EXPECT_EQ(text.substr(firstLine),
            fileLines("ec-p256.pem", 1, 1935403200) + fileLines("missing.pem", 0, 0) +
                fileLines("expired.pem", 1, 978307200) + fileLines("certs.d", 0, 0) +
                fileLines("certs.d", 0, 0) + fileLines("ec-p256.pem", 1, 1935403200) +
                fileLines("empty.pem", 0, 0));
}

}  // namespace
