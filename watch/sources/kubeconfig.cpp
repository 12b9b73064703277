#include <sys/stat.h>

#include <string>

#include "inspection/explain/explain.h"
#include "metrics/quote.h"
#include "watch/expand.h"
#include "watch/kubeconfig.h"
#include "watch/reference.h"
#include "watch/series.h"
#include "watch/sources/sources.h"

namespace watch::sources {

namespace {

// The folder that relative paths in the kubeconfig at `path` start from.
std::string_view folderOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string_view::npos ? std::string_view("/") : path.substr(0, slash);
}

// A kubeconfig: one series per certificate it holds or names,
// ":clusters:NAME" and "cluster \"NAME\"", or ":users:NAME" and
// "user \"NAME\"", an entry without a name named by its position in its
// list, "#N". One that gives none is one series under its own label, reading
// 0 with the reason.
bool addSeries(const Context& context) {
  struct stat status;
  const WholeRead read = readWhole(context, status);
  if (read != WholeRead::kWhole) return read == WholeRead::kReadsZero;
  inspection::InspectionBuffers& buffers = context.buffers;
  SeriesList& series = context.series;
  const KubeconfigReading reading = readKubeconfig(buffers.data.view(), kMaxSeriesPerFile, buffers.vectorLevel);
  if (!reading.error.empty()) {
    series.add(context.file, "", "", {}, reading.error + otherShapeAdvice(context, kKubeconfig.keyword));
    return true;
  }
  ReferenceBudget own;
  ReferenceBudget& references = context.references != nullptr ? *context.references : own;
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
      metrics::appendQuotedLabelValue(detail, entry.name);
    }
    if (entry.source != KubeconfigSource::kFile) {
      series.add(context.file, suffix, detail, entry.inspection, entry.reason);
      continue;
    }
    named.clear();
    appendNormalisedPath(named, entry.file, folderOf(context.path));
    std::string why;
    const inspection::InspectionDetail inspected =
        inspectReference(named.c_str(), status, buffers, references, why);
    reason.clear();
    if (inspected.inspection.readable == 0) {
      reason.assign(entry.field).append(" ");
      metrics::appendQuotedLabelValue(reason, named);
      reason.append(": ").append(why);
    }
    series.add(context.file, suffix, detail, inspected.inspection, reason);
  }
  return true;
}

}  // namespace

constinit const Source kKubeconfig{"kubeconfig", {}, addSeries};

}  // namespace watch::sources
