// certificate_metrics_explain [--] PATH...
// Prints, for each certificate file, what certificate_metrics publishes for it
// and, when that is 1, which certificate it is (and which the file's later
// certificate blocks are); when it is 0, the rule that refused the file.
#include <optional>
#include <string>
#include <string_view>

#include "inspection/explain/explain.h"
#include "metrics/quote.h"
#include "posix/posix.h"
#include "watch/sources/sources.h"

namespace {

constexpr int kExitAllGood = 0;
constexpr int kExitSomeUnreadable = 1;
constexpr int kExitUsage = 2;

std::string usageText(std::string_view program) {
  return "Usage: " + std::string(program.empty() ? "certificate_metrics_explain" : program) +
         " [-h | --help | --version] [--] CERTIFICATE...\n"
         "Tells, for each certificate file, whether certificate_metrics reads it, its notAfter and\n"
         "the subject, issuer, serial and validity of each certificate in it, or why it reads\n"
         "as 0. Exit status: 0 when every file reads, 1 when any reads as 0, 2 for a command line\n"
         "that cannot be used.\n"
         "  -h, --help  print this text and exit\n"
         "  --version   print the version and exit\n";
}

// The advice after a sooner leaf: the launcher's config line that reads
// every certificate of the file, from its record.
std::string bundleAdvice() {
  const std::string_view keyword = watch::sources::kBundle.keyword;
  std::string advice = "; watch the file as a " + std::string(keyword) + " (a ";
  metrics::appendQuotedLabelValue(advice, keyword);
  return advice + " line in certificate_metrics_watch's config) or put the leaf first";
}

int run(int argc, char** argv) {
  std::string_view program = argc > 0 ? argv[0] : "";
  int first = 1;
  for (; first < argc; ++first) {
    std::string_view argument = argv[first];
    if (argument == "--") {
      ++first;
      break;
    }
    if (argument == "-h" || argument == "--help" || argument == "-help") {
      posix::writeStandardOutput(usageText(program));
      return kExitAllGood;
    }
    if (argument == "--version") {
      posix::writeStandardOutput("certificate_metrics_explain " CERTIFICATE_METRICS_VERSION "\n");
      return kExitAllGood;
    }
    if (argument.size() < 2 || argument[0] != '-') break;
    posix::writeStandardError("unknown option " + metrics::quoteLabelValue(argument.substr(0, argument.find('='))) + "\n" +
                              usageText(program));
    return kExitUsage;
  }
  if (first >= argc) {
    posix::writeStandardError("no certificate file given\n" + usageText(program));
    return kExitUsage;
  }
  inspection::InspectionBuffers buffers;
  bool allGood = true;
  for (int i = first; i < argc; ++i) {
    const inspection::InspectionDetail detail = inspection::inspectCertificateDetailed(argv[i], buffers);
    const explain::Explanation explanation{detail.inspection, explain::explainInspection(argv[i], detail, buffers)};
    std::string lines = explain::explanationLine(argv[i], explanation) + "\n";
    if (explanation.inspection.readable == 1) {
      lines += explain::identityLines(explanation.inspection.certificate, "  ");
      const explain::LaterBlocks later = explain::describeLaterBlocks(detail, buffers);
      lines += later.lines;
      if (later.soonerLeaf) lines += explain::soonerLeafLine(argv[i], *later.soonerLeaf) + bundleAdvice() + "\n";
    }
    posix::writeStandardOutput(lines);
    allGood = allGood && explanation.inspection.readable == 1;
  }
  return allGood ? kExitAllGood : kExitSomeUnreadable;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
