// certificate_metrics_watch: publishes the certificate files that glob
// patterns name, each under a label of its own (and every certificate of a
// bundle or a kubeconfig under its own), and says in the journal when one
// turns unreadable or reads again.
#include <malloc.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <span>
#include <string>
#include <string_view>

#include "posix/posix.h"
#include "watch/options.h"
#include "watch/run.h"

namespace {

constexpr int kExitUsage = 2;

int run(int argc, char** argv) {
  std::span<const char* const> arguments;
  if (argc > 0) arguments = {argv + 1, static_cast<size_t>(argc - 1)};
  const watch::ParsedOptions parsed = watch::parseOptions(arguments, getenv("RUNTIME_DIRECTORY"));
  switch (parsed.outcome) {
    case watch::OptionsOutcome::kHelp:
      posix::writeStandardOutput(watch::watchUsageText());
      return watch::kExitPublished;
    case watch::OptionsOutcome::kVersion:
      posix::writeStandardOutput("certificate_metrics_watch " CERTIFICATE_METRICS_VERSION "\n");
      return watch::kExitPublished;
    case watch::OptionsOutcome::kError: {
      std::string text;
      watch::appendMessage(text, parsed.message);
      posix::writeStandardError(text + watch::watchUsageText());
      return kExitUsage;
    }
    case watch::OptionsOutcome::kRun:
      break;
  }
  if (parsed.options.intervalSeconds) watch::runEvery(parsed.options);
  return watch::runOnce(parsed.options);
}

}  // namespace

int main(int argc, char** argv) {
  // Large blocks mapped on their own and unmapped when freed, always: glibc
  // would else raise this threshold each time one is freed and keep the
  // arrays of one stage of a run in the heap, counted while the next stage
  // makes its own.
  mallopt(M_MMAP_THRESHOLD, 128 << 10);
  // Past a file-size limit a write then fails with EFBIG, which the run
  // reports as it does any failed write, rather than ending the process.
  signal(SIGXFSZ, SIG_IGN);
  // Nothing runs at exit: no destructors of statics, no atexit handlers.
  _exit(run(argc, argv));
}
