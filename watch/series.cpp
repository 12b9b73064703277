#include "watch/series.h"

#include "inspection/explain/explain.h"
#include "inspection/reading/file_reader.h"
#include "metrics/quote.h"
#include "watch/expand.h"
#include "watch/kubeconfig.h"

namespace {

std::string tooManyWords(std::string_view what) {
  return "the file holds more than " + std::to_string(kMaxSeriesPerFile) + " " + std::string(what) +
         ", more than a run publishes for one file";
}

void addBundleSeries(SeriesList& series, uint32_t file, const char* path, inspection::InspectionBuffers& buffers) {
  const reading::ReadResult read = reading::readWholeFile(path, buffers.data, buffers.deadline);
  if (!read) {
    series.add(file, "", "", {}, explain::describeReadFailure(path, read));
    return;
  }
  // Kept until all are counted: past the bound the file reads 0 instead.
  std::vector<explain::Explanation> found;
  inspection::CertificateBlocks blocks(buffers);
  inspection::CertificateBlock certificate;
  while (found.size() <= kMaxSeriesPerFile && blocks.next(certificate)) {
    found.push_back({certificate.inspection, explain::explainCertificateBlock(certificate)});
  }
  if (found.empty() || found.size() > kMaxSeriesPerFile) {
    series.add(file, "", "",  {},
               found.empty() ? explain::explainNoCertificateBlock(buffers.data.view(), blocks) : tooManyWords("certificate blocks"));
    return;
  }
  std::string suffix;
  std::string detail;
  for (size_t i = 0; i < found.size(); ++i) {
    const std::string number = std::to_string(i + 1);
    suffix.clear();
    suffix.append(1, ':').append(number);
    detail.clear();
    detail.append("certificate ").append(number);
    series.add(file, suffix, detail, found[i].inspection, found[i].reason);
  }
}

// The folder that relative paths in the kubeconfig at `path` start from.
std::string_view folderOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string_view::npos ? std::string_view("/") : path.substr(0, slash);
}

void addKubeconfigSeries(SeriesList& series, uint32_t file, const char* path, inspection::InspectionBuffers& buffers) {
  const reading::ReadResult read = reading::readWholeFile(path, buffers.data, buffers.deadline);
  if (!read) {
    series.add(file, "", "", {}, explain::describeReadFailure(path, read));
    return;
  }
  const KubeconfigReading reading = readKubeconfig(buffers.data.view(), kMaxSeriesPerFile);
  if (!reading.error.empty()) {
    series.add(file, "", "", {}, reading.error);
    return;
  }
  // The entries keep what they need: the buffers are free for named files.
  std::string suffix;
  std::string detail;
  std::string named;
  std::string reason;
  for (const KubeconfigEntry& entry : reading.entries) {
    suffix.clear();
    suffix.append(1, ':').append(kubeconfigListKey(entry.list)).append(1, ':');
    detail.clear();
    detail.append(kubeconfigItemKey(entry.list)).append(1, ' ');
    if (entry.name.empty()) {
      std::string position(1, '#');
      position.append(std::to_string(entry.position));
      suffix.append(position);
      detail.append(position);
    } else {
      suffix.append(entry.name);
      appendQuotedLabelValue(detail, entry.name);
    }
    if (entry.source != KubeconfigSource::kFile) {
      series.add(file, suffix, detail, entry.inspection, entry.reason);
      continue;
    }
    named.clear();
    appendNormalisedPath(named, entry.file, folderOf(path));
    const inspection::InspectionDetail inspected = inspection::inspectCertificateDetailed(named.c_str(), buffers);
    reason.clear();
    if (inspected.inspection.good == 0) {
      reason.assign(entry.field).append(" ");
      appendQuotedLabelValue(reason, named);
      reason.append(": ").append(explain::explainInspection(named.c_str(), inspected, buffers));
    }
    series.add(file, suffix, detail, inspected.inspection, reason);
  }
}

}  // namespace

void SeriesList::add(uint32_t file, std::string_view suffix, std::string_view detail, const inspection::Inspection& inspection,
                     std::string_view reason) {
  files_.push_back(file);
  inspections_.push_back(inspection);
  suffixes_.push(suffix);
  details_.push(detail);
  reasons_.push(reason);
}

std::vector<SeriesName> SeriesList::names() const {
  std::vector<SeriesName> names(size());
  for (size_t i = 0; i < size(); ++i) names[i] = {files_[i], suffixes_[i], details_[i]};
  return names;
}

void addFileSeries(SeriesList& series, uint32_t file, const char* path, EntryKind kind, inspection::InspectionBuffers& buffers) {
  switch (kind) {
    case EntryKind::kFile: {
      const inspection::InspectionDetail detail = inspection::inspectCertificateDetailed(path, buffers);
      const inspection::Inspection& inspection = detail.inspection;
      series.add(file, "", "", inspection, inspection.good == 1 ? std::string() : explain::explainInspection(path, detail, buffers));
      return;
    }
    case EntryKind::kBundle:
      addBundleSeries(series, file, path, buffers);
      return;
    case EntryKind::kKubeconfig:
      addKubeconfigSeries(series, file, path, buffers);
      return;
  }
}

std::string seriesChangeLine(std::string_view path, std::string_view detail, const inspection::Inspection& inspection,
                             std::string_view reason) {
  const std::string companion = explain::explanationLine(path, {inspection, std::string(reason)});
  if (detail.empty()) return companion;
  std::string quotedPath;
  appendQuotedLabelValue(quotedPath, path);
  std::string line;
  appendSeriesName(line, path, detail);
  line.append(companion, quotedPath.size());
  return line;
}
