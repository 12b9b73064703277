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

