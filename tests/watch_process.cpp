#include "tests/watch_process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <span>

#include "inspection/inspect.h"
#include "metrics/quote.h"
#include "metrics/series_table.h"
#include "tests/openssl_certificates.h"
#include "tests/scratch_directory.h"
#include "watch/kept_inspection.h"

const std::string kGoodCertificate = std::string(TESTDATA_DIR) + "/ec-p256.pem";
const std::string kWatchPrefix = "certificate_metrics_watch: ";

namespace {

std::vector<std::string> watchArgv(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"certificate_metrics_watch"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

}  // namespace

namespace {

}  // namespace

std::string watchFamilyHeader(std::string_view name) {
  std::string_view help = name == metrics::kTimestampFamily.name ? metrics::kTimestampFamily.help : "";
  for (const metrics::SeriesRow& row : metrics::kSeriesRows) {
    if (row.family.name == name) help = row.family.help;
  }
  EXPECT_FALSE(help.empty()) << name;
  return "# HELP " + std::string(name) + " " + std::string(help) + "\n# TYPE " + std::string(name) + " gauge\n";
}

namespace {

std::string header(std::string_view name) { return watchFamilyHeader(name); }

// The info labels the launcher writes for the certificate in `pem`: with its
// own formatting of names, so that these tests hold for any of its forms; a
// test of its own compares them with OpenSSL's.
std::string infoLabels(const std::string& pem) {
  std::string bytes = pem;
  const inspection::InspectionDetail detail =
      inspection::inspectCertificateBytes(std::span<char>(bytes.data(), bytes.size()), {}, pem::VectorLevel::kScalar);
  EXPECT_EQ(detail.inspection.readable, 1);
  std::string labels;
  std::string scratch;
  watch::appendInfoLabels(labels, scratch, detail.inspection.certificate);
  return labels;
}

}  // namespace

std::string watchLines(const std::vector<WatchSeries>& series) {
  if (series.empty()) return {};
  std::string families[4];
  const char* names[4] = {"vostrel_certificate_readable", "vostrel_certificate_not_before_seconds",
                          "vostrel_certificate_not_after_seconds", "vostrel_certificate_info"};
  for (const WatchSeries& one : series) {
    const std::string file = "{file=" + metrics::quoteLabelValue(one.label);
    const bool readable = !one.pem.empty();
    const int64_t notBefore = readable ? openSslNotBefore(one.pem).value_or(-1) : 0;
    const int64_t notAfter = readable ? openSslNotAfter(one.pem).value_or(-1) : 0;
    families[0] += names[0] + file + "} " + (readable ? "1" : "0") + "\n";
    families[1] += names[1] + file + "} " + std::to_string(notBefore) + "\n";
    families[2] += names[2] + file + "} " + std::to_string(notAfter) + "\n";
    if (readable) families[3] += names[3] + file + infoLabels(one.pem) + "} 1\n";
  }
  std::string text;
  for (size_t i = 0; i < 4; ++i) {
    if (!families[i].empty()) text += header(names[i]) + families[i];
  }
  return text;
}

std::string withoutWatchTimestamp(const std::string& text) {
  const std::string family = header(metrics::kTimestampFamily.name);
  EXPECT_EQ(text.rfind(family + std::string(metrics::kTimestampFamily.name) + " ", 0), 0u) << text;
  const size_t end = text.find('\n', family.size());
  return end == std::string::npos ? text : text.substr(end + 1);
}

ProcessResult runWatch(const std::vector<std::string>& arguments, const std::string& directory, int user) {
  return runProcess(WATCH_PATH, watchArgv(arguments), directory, user);
}

StartedProcess startWatch(const std::vector<std::string>& arguments, const std::string& directory) {
  return startProcess(WATCH_PATH, watchArgv(arguments), directory);
}

