#include "tests/watch_process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "metrics/quote.h"
#include "tests/scratch_directory.h"

const std::string kGoodCertificate = std::string(TESTDATA_DIR) + "/ec-p256.pem";
const std::string kWatchPrefix = "certificate_metrics_watch: ";

namespace {

std::vector<std::string> watchArgv(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"certificate_metrics_watch"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

}  // namespace

ProcessResult runWatch(const std::vector<std::string>& arguments, const std::string& directory, int user) {
  return runProcess(WATCH_PATH, watchArgv(arguments), directory, user);
}

StartedProcess startWatch(const std::vector<std::string>& arguments, const std::string& directory) {
  return startProcess(WATCH_PATH, watchArgv(arguments), directory);
}

std::string fileLines(const std::string& label, int good, long long expires) {
  const std::string quoted = quoteLabelValue(label);
  return "vostrel_certificate_readable{file=" + quoted + "} " + std::to_string(good) + "\n" +
         "vostrel_certificate_not_after_seconds{file=" + quoted + "} " + std::to_string(expires) + "\n";
}

std::string withoutTimestamp(const std::string& text) {
  EXPECT_EQ(text.rfind("vostrel_certificate_probe_timestamp_seconds ", 0), 0u) << text;
  return text.substr(text.find('\n') + 1);
}

void copyFile(const std::string& from, const std::string& to) { writeFile(to, readFile(from)); }

int fifoWithIdleWriter(const std::string& path) {
  if (mkfifo(path.c_str(), 0600) != 0) return -1;
  // A reader held for a moment lets the writer open without waiting.
  const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (reader < 0) return -1;
  const int writer = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  close(reader);
  return writer;
}
