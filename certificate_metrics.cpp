#include <unistd.h>

#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "inspection/inspect.h"
#include "metrics/lines.h"
#include "posix/posix.h"
#include "probe/command_line.h"
#include "probe/publish.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitPublishFailed = 1;
constexpr int kExitUsage = 2;

int run(int argc, char** argv) {
  // A vector without even the program's name carries no arguments either, so
  // it ends like a bare invocation: the silent status 2 below.
  std::span<const char* const> arguments;
  std::string_view program;
  if (argc > 0) {
    arguments = {argv + 1, static_cast<size_t>(argc - 1)};
    program = argv[0];
  }

  const probe::CommandLine commandLine = probe::parseCommandLine(arguments);
  switch (commandLine.outcome) {
    case probe::CommandLineOutcome::kHelp:
      posix::writeStandardError(probe::usageText(program));
      return kExitOk;
    case probe::CommandLineOutcome::kError:
      posix::writeStandardError(commandLine.message + "\n" + probe::usageText(program));
      return kExitUsage;
    case probe::CommandLineOutcome::kRun:
      break;
  }
  if (commandLine.output.empty() || commandLine.operands.empty()) return kExitUsage;

  // Room for the whole text at once: the lines of a file hold its base name
  // and, unless that needs escapes, fewer than kFileLinesOverhead bytes more.
  constexpr size_t kFileLinesOverhead = 128;
  size_t estimate = kFileLinesOverhead;
  for (const char* path : commandLine.operands) estimate += kFileLinesOverhead + 2 * strlen(path);
  std::string result;
  result.reserve(estimate);
  metrics::appendTimestampLine(result, posix::realTimeSeconds());
  inspection::InspectionBuffers buffers;
  for (const char* path : commandLine.operands) {
    const inspection::Inspection inspection = inspection::inspectCertificate(path, buffers);
    metrics::appendFileLines(result, path, inspection.readable, inspection.certificate.notAfter);
  }

  // The textfile's open must find a descriptor free under a low limit.
  buffers.closing.flush();
  if (!probe::publishTextfile(result, commandLine.output)) return kExitPublishFailed;
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  // Nothing runs at exit: no destructors of statics, no atexit handlers.
  _exit(run(argc, argv));
}
