#include <gtest/gtest.h>

#include <string>

#include "tests/openssl_certificates.h"
#include "tests/scratch_directory.h"
#include "watch/series.h"
#include "watch/sources/sources.h"

namespace watch::sources {

namespace {

// The bound on a bundle's series, counted before any block is parsed: up to
// it every block is a series, past it the file is one reading 0; a block
// that is no well-formed PEM block does not count, as it never did, nor one
// cut off by the end of the file, nor BEGIN lines alone, however many.
TEST(BundleSource, BoundedByItsCertificateBlocks) {
  const std::string pem = openSslCertificatePem(1935403200, "bundled");
  const std::optional<int64_t> notAfter = openSslNotAfter(pem);
  ASSERT_TRUE(notAfter.has_value());
  std::string broken = pem;
  broken[broken.find('\n') + 1] = '!';
  const std::string key = "-----BEGIN EC PRIVATE KEY-----\nZm9v\n-----END EC PRIVATE KEY-----\n";
  // Text between the blocks, as CA bundles have, makes the file large
  // enough to be counted in steps as it is read; the small blocks' file is
  // counted once read whole, and so is one whose start is too long a stretch
  // without a block for a step.
  const std::string comment = "# " + std::string(150, 'c') + "\n";
  std::string full;
  for (size_t i = 0; i < kMaxSeriesPerFile; ++i) full += i == 7 ? comment + pem + key : comment + pem;
  ASSERT_GT(full.size(), size_t{2} << 20);
  const std::string small = "-----BEGIN CERTIFICATE-----\nMAA=\n-----END CERTIFICATE-----\n";
  std::string smalls;
  for (size_t i = 0; i <= kMaxSeriesPerFile; ++i) smalls += small;
  std::string beginLines;
  for (size_t i = 0; i <= kMaxSeriesPerFile; ++i) beginLines += "-----BEGIN CERTIFICATE-----\n";
  const std::string refusal = "the file holds more than 4096 certificate blocks, more than a run publishes for one file";
  const struct {
    const char* name;
    std::string contents;
    size_t series;
  } cases[] = {
      {"at the bound", full, kMaxSeriesPerFile},
      {"a malformed block more", full + broken, kMaxSeriesPerFile},
      {"one more, cut off", full + pem.substr(0, pem.size() - 4), kMaxSeriesPerFile},
      {"one more", full + pem, 1},
      {"one more, ending the file without a line feed", full + pem.substr(0, pem.size() - 1), 1},
      {"one more, after a long stretch without a block", std::string(300000, '\n') + full + pem, 1},
      {"small blocks", smalls, 1},
      {"twice as many", full + full, 1},
      {"BEGIN lines alone past the bound first", beginLines + full, kMaxSeriesPerFile},
  };
  ScratchDirectory scratch;
  const std::string path = scratch / "bundle.pem";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(path, c.contents);
    inspection::InspectionBuffers buffers;
    SeriesList series;
    ASSERT_TRUE(kBundle.addSeries({buffers, series, 3, path.c_str(), {}, true}));
    ASSERT_EQ(series.size(), c.series);
    if (c.series == 1) {
      EXPECT_EQ(series.inspection(0).readable, 0);
      EXPECT_EQ(series.reason(0), refusal);
      continue;
    }
    for (const size_t i : {size_t{0}, size_t{7}, size_t{8}, c.series - 1}) {
      EXPECT_EQ(series.file(i), 3u);
      EXPECT_EQ(series.detail(i), "certificate " + std::to_string(i + 1));
      EXPECT_EQ(series.inspection(i).readable, 1);
      EXPECT_EQ(series.inspection(i).certificate.notAfter, *notAfter);
      EXPECT_EQ(series.reason(i), "");
    }
  }
}

}  // namespace

}  // namespace watch::sources
