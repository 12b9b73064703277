// certificate_metrics_watch: publishes the certificate files that glob
// patterns name, each under a label of its own (and every certificate of a
// bundle or a kubeconfig under its own), and says in the journal when one
// turns unreadable or reads again.
#include <malloc.h>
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
  const ParsedOptions parsed = parseOptions(arguments, getenv("RUNTIME_DIRECTORY"));
  switch (parsed.outcome) {
    case OptionsOutcome::kHelp:
      writeStandardOutput(watchUsageText());
      return kExitPublished;
    case OptionsOutcome::kVersion:
      writeStandardOutput("certificate_metrics_watch " CERTIFICATE_METRICS_VERSION "\n");
      return kExitPublished;
    case OptionsOutcome::kError: {
      std::string text;
      appendMessage(text, parsed.message);
      writeStandardError(text + watchUsageText());
      return kExitUsage;
    }
    case OptionsOutcome::kRun:
      break;
  }
  if (parsed.options.intervalSeconds) runEvery(parsed.options);
  return runOnce(parsed.options);
}

}  // namespace

int main(int argc, char** argv) {
  // Large blocks mapped on their own and unmapped when freed, always: glibc
  // would else raise this threshold each time one is freed and keep the
  // arrays of one stage of a run in the heap, counted while the next stage
  // makes its own.
  mallopt(M_MMAP_THRESHOLD, 128 << 10);
  // Nothing runs at exit: no destructors of statics, no atexit handlers.
  _exit(run(argc, argv));
}
