#include "watch/run.h"

#include <malloc.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "inspection/explain/explain.h"
#include "inspection/inspect.h"
#include "inspection/reading/file_reader.h"
#include "metrics/lines.h"
#include "metrics/quote.h"
#include "posix/posix.h"
#include "probe/publish.h"
#include "watch/config.h"
#include "watch/expand.h"
#include "watch/labels.h"
#include "watch/log_line.h"
#include "watch/neighbours.h"
#include "watch/publication.h"
#include "watch/run_directory.h"
#include "watch/series.h"
#include "watch/state.h"

namespace watch {

void appendMessage(std::string& out, std::string_view message) {
  appendLogLine(out, "certificate_metrics_watch: ", message);
}

namespace {

int fail(std::string_view message) {
  std::string line;
  appendMessage(line, message);
  posix::writeStandardError(line);
  return kExitNotPublished;
}

// The patterns to watch: the config's, when it is due, then the operands.
// One line when there are none or the config cannot be used.
[[nodiscard]] std::string gatherEntries(const WatchOptions& options, inspection::InspectionBuffers& buffers,
                                        std::vector<WatchEntry>& entries, uint32_t& minElements) {
  if (options.configGiven || options.operands.empty()) {
    const std::string name(options.config);
    const reading::ReadResult read =
        reading::readWholeFile(name.c_str(), buffers.data, buffers.deadline, buffers.closing);
    if (!read) {
      const bool missing = read.failure == reading::ReadFailure::kOpen && read.error == ENOENT;
      std::string line = missing ? "config " : "cannot read the config ";
      metrics::appendQuotedLabelValue(line, name);
      switch (read.failure) {
        case reading::ReadFailure::kOpen:
          if (missing) return line + " is missing";
          [[fallthrough]];
        case reading::ReadFailure::kRead:
        case reading::ReadFailure::kNone:
          return line + ": " + std::strerror(read.error);
        case reading::ReadFailure::kTooLarge:
          return configTooLarge(options.config);
        case reading::ReadFailure::kTimedOut:
          return line + ": it is not a regular file and did not reach its end in time";
      }
    }
    if (buffers.data.size() > kMaxConfigBytes) return configTooLarge(options.config);
    ConfigResult parsed = parseConfig(buffers.data.view(), options.config);
    if (!parsed.error.empty()) return parsed.error;
    entries = std::move(parsed.config.entries);
    if (parsed.config.minElements) minElements = *parsed.config.minElements;
  }
  entries.insert(entries.end(), options.operands.begin(), options.operands.end());
  if (options.minElements) minElements = *options.minElements;
  if (entries.empty()) {
    std::string line = "no pattern to watch: name some in ";
    metrics::appendQuotedLabelValue(line, options.config);
    return line;
  }
  return {};
}

// The current directory, when a relative pattern needs it.
[[nodiscard]] std::string findCurrentDirectory(const std::vector<WatchEntry>& entries, std::string& directory) {
  bool needed = false;
  for (const WatchEntry& entry : entries) needed = needed || !entry.pattern.starts_with('/');
  if (!needed) return {};
  std::string buffer(4096, '\0');
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return std::string("cannot find the current directory: ") + std::strerror(errno);
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::strlen(buffer.c_str()));
  directory = std::move(buffer);
  return {};
}

// Each series' label, escaped for the text between its quotes, one after
// another: a label is escaped once for all its samples.
struct EscapedLabels {
  std::string text;
  std::vector<size_t> starts{0};  // and the end of the last
  std::string_view operator[](size_t index) const {
    return {text.data() + starts[index], starts[index + 1] - starts[index]};
  }
};

EscapedLabels escapeLabels(const Labelling& labelling, size_t count) {
  EscapedLabels labels;
  labels.starts.reserve(count + 1);
  for (size_t i = 0; i < count; ++i) {
    labelling.appendLabel(labels.text, i);
    labels.starts.push_back(labels.text.size());
  }
  // Most runs' labels are all their own escaping, which one look at all of
  // them tells. Else those from the first that is not are written again.
  if (metrics::isPlainAsciiLabelText(labels.text)) return labels;
  size_t first = 0;
  while (metrics::isPlainAsciiLabelText(labels[first])) ++first;
  labels.text.resize(labels.starts[first]);
  labels.starts.resize(first + 1);
  std::string label;
  for (size_t i = first; i < count; ++i) {
    label.clear();
    labelling.appendLabel(label, i);
    metrics::appendEscapedLabelText(labels.text, label);
    labels.starts.push_back(labels.text.size());
  }
  return labels;
}

// The textfile's text as it is made, written into its storage rather than
// appended to, and handed out a chunk at a time.
class TextChunk {
 public:
  explicit TextChunk(size_t bytes) : text_(std::make_unique_for_overwrite<char[]>(bytes)), capacity_(bytes) {}
  size_t size() const { return used_; }
  std::string_view text() const { return {text_.get(), used_}; }
  void clear() { used_ = 0; }
  // Where `bytes` more may be written; the chunk grows only for a line far
  // longer than most.
  char* room(size_t bytes) {
    if (capacity_ - used_ < bytes) {
      capacity_ = used_ + bytes;
      std::unique_ptr<char[]> larger = std::make_unique_for_overwrite<char[]>(capacity_);
      std::memcpy(larger.get(), text_.get(), used_);
      text_ = std::move(larger);
    }
    return text_.get() + used_;
  }
  // Takes what was written into room() up to `end`.
  void wrote(const char* end) { used_ = static_cast<size_t>(end - text_.get()); }
  void append(std::string_view text) {
    char* at = room(text.size());
    std::memcpy(at, text.data(), text.size());
    wrote(at + text.size());
  }

 private:
  std::unique_ptr<char[]> text_;
  size_t capacity_;
  size_t used_ = 0;
};

// Where a publication's text is made and where it goes, a chunk at a time.
struct Publishing {
  static constexpr size_t kChunkBytes = size_t{64} << 10;
  TextfilePublication publication;
  TextChunk chunk{2 * kChunkBytes};
};

// Publishes the samples of kSeriesRows[Row], after its HELP and TYPE lines
// unless it has none, the series in their order. Made for each row, so that
// a line reads only the facts its row takes.
template <size_t Row>
probe::PublishResult publishRow(const SeriesList& series, const EscapedLabels& labels, Publishing& out) {
  constexpr const metrics::SeriesRow& row = metrics::kSeriesRows[Row];
  if (series.sampleCount(row) == 0) return {};
  std::string header;
  metrics::appendFamilyHeader(header, row.family);
  out.chunk.append(header);
  for (size_t i = 0; i < series.size(); ++i) {
    const metrics::SeriesFacts facts = series.facts(i, row.infoLabels);
    if (!metrics::hasSample(row, facts)) continue;
    const std::string_view label = labels[i];
    char* const line = out.chunk.room(metrics::seriesLineRoom(row, label.size(), facts));
    out.chunk.wrote(metrics::writeSeriesLine(line, row, label, facts));
    if (out.chunk.size() < Publishing::kChunkBytes) continue;
    if (probe::PublishResult published = out.publication.append(out.chunk.text()); !published) return published;
    out.chunk.clear();
  }
  return {};
}

template <size_t... Row>
probe::PublishResult publishRows(const SeriesList& series, const EscapedLabels& labels, Publishing& out,
                                 std::index_sequence<Row...>) {
  probe::PublishResult published;
  static_cast<void>(((published = publishRow<Row>(series, labels, out)) && ...));
  return published;
}

// Publishes the series under their labels, each family's samples together
// after its HELP and TYPE lines, the series in their order within it. The
// text goes out in chunks as it is made, so that it is never whole in memory.
probe::PublishResult publishSeries(const SeriesList& series, const Labelling& labelling, std::string_view textfile) {
  Publishing out;
  probe::PublishResult published = out.publication.open(textfile);
  if (!published) return published;
  std::string text;
  metrics::appendFamilyHeader(text, metrics::kTimestampFamily);
  metrics::appendTimestampLine(text, posix::realTimeSeconds());
  out.chunk.append(text);
  const EscapedLabels labels = escapeLabels(labelling, series.size());
  published = publishRows(series, labels, out, std::make_index_sequence<std::size(metrics::kSeriesRows)>());
  if (!published) return published;
  if (published = out.publication.append(out.chunk.text()); !published) return published;
  return out.publication.finish();
}

// The lines of the run's budgets that it reached.
std::vector<std::string> budgetMessages(const RunBudget& budget) {
  std::vector<std::string> lines;
  if (budget.references.refused > 0) {
    lines.push_back("the run read its budget of " + std::to_string(kMaxReferenceBytesPerRun >> 20) +
                    " MiB through the files that kubeconfigs name: " + std::to_string(budget.references.refused) +
                    " more such references read 0");
  }
  if (budget.filesLeftOut > 0) {
    lines.push_back("the run reached its bound of " + std::to_string(kMaxSeriesPerRun) + " series or " +
                    std::to_string(kMaxSeriesNameBytesPerRun >> 20) + " MiB of their names and reasons: " +
                    std::to_string(budget.filesLeftOut) + " more files are left out");
  }
  return lines;
}

}  // namespace

int runOnce(const WatchOptions& options) {
  const RunDirectory run = openRunDirectory(options.runDirectory);
  if (!run.error.empty()) return fail(run.error);

  inspection::InspectionBuffers buffers;
  std::vector<WatchEntry> entries;
  uint32_t minElements = 1;
  if (std::string error = gatherEntries(options, buffers, entries, minElements); !error.empty()) return fail(error);
  std::string currentDirectory;
  if (std::string error = findCurrentDirectory(entries, currentDirectory); !error.empty()) return fail(error);
  // The expansion opens folders, and the run its own files after the reads:
  // under a low limit of descriptors they must find them free.
  buffers.closing.flush();
  Expansion expansion = expandPatterns(entries, currentDirectory);
  if (!expansion.error.empty()) return fail(expansion.error);
  SeriesList series;
  RunBudget budget;
  const std::vector<uint32_t> files = inspectClaims(expansion, entries, currentDirectory, buffers, series, budget);
  buffers.closing.flush();
  StringList paths = std::move(expansion.paths);
  paths.keepOnly(files);
  // What the expansion held beyond the paths goes back before the labels
  // and the text are made.
  expansion = {};
  malloc_trim(0);
  const Labelling labelling = labelSeries(paths, minElements, series.names());
  const LoadedStates last = loadStates(run.directory.get(), options.runDirectory);

  const probe::PublishResult published = publishSeries(series, labelling, options.textfile);
  if (!published) {
    std::string line = "cannot publish ";
    metrics::appendQuotedLabelValue(line, options.textfile);
    return fail(line + ": " + describeTextfileFailure(published, options.textfile));
  }

  // The lines go out in chunks as they are made, so that a run with many is
  // never whole in memory: first the warnings that would repeat each run,
  // logged when new or changed, then one line for each series whose
  // readability changed.
  constexpr size_t kReportChunkBytes = size_t{64} << 10;
  std::string report;
  const auto flushReport = [&](size_t atLeast) {
    if (report.size() < atLeast) return;
    posix::writeStandardError(report);
    report.clear();
  };
  Warnings warnings(last.warned);
  const auto warn = [&](std::string_view message) {
    if (warnings.fresh(message)) appendMessage(report, message);
    flushReport(kReportChunkBytes);
  };
  for (const std::string& message : labelling.messages()) warn(message);
  for (const std::string& message : budgetMessages(budget)) warn(message);
  if (!last.error.empty()) appendMessage(report, last.error);
  if (const std::optional<std::string> other = findOtherTextfile(options.textfile)) {
    warn(otherTextfileMessage(options.textfile, *other));
  }

  // With no series unreadable now or last time, no label is needed for them.
  std::string states;
  std::string label;
  const bool noneUnreadableBefore = last.states.labels().empty();
  for (size_t i = 0; i < series.size(); ++i) {
    const inspection::Inspection inspection = series.inspection(i);
    const IdentityNotes notes = series.notes(i);
    if (inspection.readable == 1 && noneUnreadableBefore && !notes.any()) continue;
    label.clear();
    labelling.appendLabel(label, i);
    if (inspection.readable == 0) appendStateLine(states, label);
    // A series not seen before counts as readable.
    const bool wasGood = !last.states.contains(label);
    if (wasGood != (inspection.readable == 1)) {
      // Past a line's bound a reason would only be cut again.
      const std::string_view reason = leadingBytes(series.reason(i), kMaxLogLineBytes);
      const std::string_view path = paths[series.file(i)];
      appendLogLine(report, "",
                    series.isCrl(i) ? crlChangeLine(path, series.facts(i), reason)
                                    : seriesChangeLine(path, series.detail(i), inspection, reason));
    }
    // Said once, as the series is first seen readable; kept so that it is not said again.
    if (notes.any()) {
      appendNotedStateLine(states, label);
      if (!last.noted.contains(label)) {
        std::string note;
        appendIdentityNoteLine(note, paths[series.file(i)], series.detail(i), notes);
        appendLogLine(report, "", note);
      }
    }
    flushReport(kReportChunkBytes);
  }
  flushReport(1);
  warnings.appendStates(states);
  const std::string kept = saveStates(run.directory.get(), options.runDirectory, states);
  if (!kept.empty()) static_cast<void>(fail(kept));
  return kExitPublished;
}

namespace {

void endAtOnce(int) { _exit(kExitPublished); }

}  // namespace

void runEvery(const WatchOptions& options) {
  // Publication and states are replaced by rename and the lock dies with the
  // process, so ending anywhere leaves the old files or the new ones.
  struct sigaction action {};
  action.sa_handler = endAtOnce;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  for (;;) {
    static_cast<void>(runOnce(options));
    posix::sleepFor({static_cast<time_t>(*options.intervalSeconds), 0});
  }
}

}  // namespace watch
