// certificate_metrics_explain [--] PATH...
// certificate_metrics_explain -c CONFIG
// Prints, for each certificate file, what certificate_metrics publishes for it
// and, when that is 1, which certificate it is (and which the file's later
// certificate blocks are); when it is 0, the rule that refused the file. With
// a launcher config, the same for every series the launcher would publish.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inspection/explain/explain.h"
#include "inspection/reading/file_reader.h"
#include "metrics/quote.h"
#include "posix/posix.h"
#include "watch/config.h"
#include "watch/expand.h"
#include "watch/labels.h"
#include "watch/series.h"
#include "watch/sources/sources.h"

namespace {

constexpr int kExitAllGood = 0;
constexpr int kExitSomeUnreadable = 1;
constexpr int kExitUsage = 2;

std::string usageText(std::string_view program) {
  return "Usage: " + std::string(program.empty() ? "certificate_metrics_explain" : program) +
         " [-h | --help | --version] [--] CERTIFICATE...\n"
         "       " + std::string(program.empty() ? "certificate_metrics_explain" : program) + " -c CONFIG\n"
         "Tells, for each certificate file, whether certificate_metrics reads it, its notAfter and\n"
         "the subject, issuer, serial and validity of each certificate in it, or why it reads\n"
         "as 0; for a file it reads as 0 that is another format (DER, PKCS#7, PKCS#12, JKS, a CRL,\n"
         "a kubeconfig), the certificate_metrics_watch config line that reads it. With -c, the same\n"
         "for every series that certificate_metrics_watch publishes for the config CONFIG, read as\n"
         "the launcher reads it, and a CRL's thisUpdate and nextUpdate. Exit status: 0 when every\n"
         "file or series reads, 1 when any reads as 0, 2 for a command line or config that cannot\n"
         "be used.\n"
         "  -c CONFIG   explain every series of the launcher config CONFIG\n"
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

// What the companion keeps of each series while its facts are live: the
// identity lines of a certificate read.
struct KeptIdentities {
  const watch::SeriesList* series = nullptr;
  std::vector<std::string> lines;
};

void keepIdentity(void* context, size_t index, const inspection::Inspection& inspection) {
  auto& kept = *static_cast<KeptIdentities*>(context);
  kept.lines.resize(index + 1);
  if (inspection.readable == 1 && !kept.series->isCrl(index)) {
    kept.lines[index] = explain::identityLines(inspection.certificate, "  ");
  }
}

// Every series of the launcher config at `name`, as a run of the launcher
// makes them: its grammar, its expansion and its kinds' records. A
// passphrase is read as the launcher reads it and never shown.
int explainConfig(const char* name) {
  inspection::InspectionBuffers buffers;
  const reading::ReadResult read = reading::readWholeFile(name, buffers.data, buffers.deadline, buffers.closing);
  if (!read) {
    std::string line = "cannot read the config ";
    metrics::appendQuotedLabelValue(line, name);
    posix::writeStandardError(line + ": " + explain::describeReadFailure(name, read) + "\n");
    return kExitUsage;
  }
  watch::ConfigResult parsed = watch::parseConfig(buffers.data.view(), name);
  if (!parsed.error.empty()) {
    posix::writeStandardError(parsed.error + "\n");
    return kExitUsage;
  }
  const std::vector<watch::WatchEntry> entries = std::move(parsed.config.entries);
  // The expansion opens folders, which a low limit of descriptors may need.
  buffers.closing.flush();
  watch::Expansion expansion = watch::expandPatterns(entries, "");
  if (!expansion.error.empty()) {
    posix::writeStandardError(expansion.error + "\n");
    return kExitUsage;
  }
  watch::SeriesList series;
  KeptIdentities kept{&series, {}};
  series.observe(keepIdentity, &kept);
  watch::RunBudget budget;
  const std::vector<uint32_t> files = watch::inspectClaims(expansion, entries, "", buffers, series, budget);
  watch::StringList paths = std::move(expansion.paths);
  paths.keepOnly(files);
  const watch::Labelling labelling = watch::labelSeries(paths, parsed.config.minElements.value_or(1), series.names());
  std::string lines;
  for (const std::string& message : labelling.messages()) lines += message + "\n";
  bool allGood = true;
  for (size_t i = 0; i < series.size(); ++i) {
    const std::string_view path = paths[series.file(i)];
    const inspection::Inspection inspection = series.inspection(i);
    lines += series.isCrl(i) ? watch::crlChangeLine(path, series.facts(i), series.reason(i))
                             : watch::seriesChangeLine(path, series.detail(i), inspection, series.reason(i));
    lines += "\n  label ";
    metrics::appendQuotedLabelValue(lines, labelling.label(i));
    lines += "\n";
    if (i < kept.lines.size()) lines += kept.lines[i];
    allGood = allGood && inspection.readable == 1;
    if (lines.size() < (size_t{64} << 10)) continue;
    posix::writeStandardOutput(lines);
    lines.clear();
  }
  posix::writeStandardOutput(lines);
  return allGood ? kExitAllGood : kExitSomeUnreadable;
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
    if (argument == "-c") {
      if (first + 2 != argc) {
        posix::writeStandardError("-c takes one config and nothing after it\n" + usageText(program));
        return kExitUsage;
      }
      return explainConfig(argv[first + 1]);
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
    const explain::Explanation explanation{detail.inspection, explain::explainInspectionWithAdvice(argv[i], detail, buffers)};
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
