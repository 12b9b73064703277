#include "inspection/explain/explain.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "inspection/explain/recognise.h"
#include "inspection/explain/refusal_words.h"
#include "inspection/pem/pem.h"
#include "inspection/pem/plain_pem.h"
#include "inspection/reading/file_reader.h"
#include "inspection/x509/certificate.h"
#include "inspection/x509/name_text.h"
#include "metrics/quote.h"

namespace explain {

namespace {

size_t lineNumber(std::string_view data, size_t offset) {
  size_t line = 1;
  for (size_t i = 0; i < offset && i < data.size(); ++i) line += data[i] == '\n';
  return line;
}

std::string atLine(std::string_view data, size_t offset) {
  return "line " + std::to_string(lineNumber(data, offset));
}

// A missing file and a symbolic link to one fail the open alike; only the
// path tells them apart.
std::string describeMissingFile(const char* path) {
  struct stat status;
  if (lstat(path, &status) != 0 || !S_ISLNK(status.st_mode)) return "the file does not exist";
  char target[PATH_MAX];
  const ssize_t length = readlink(path, target, sizeof target);
  if (length < 0) return "the file is a dangling symbolic link";
  std::string words = "the file is a dangling symbolic link to ";
  metrics::appendQuotedLabelValue(words, std::string_view(target, static_cast<size_t>(length)));
  return words;
}

}  // namespace

std::string describeReadFailure(const char* path, const reading::ReadResult& result) {
  static_assert(reading::kNonRegularWaitMilliseconds % 1000 == 0, "the words name whole seconds");
  // Copied into a string at once, since a later strerror call may overwrite the text it returned.
  std::string error = result.error != 0 ? std::strerror(result.error) : "";
  switch (result.failure) {
    case reading::ReadFailure::kOpen:
      if (result.error == ENOENT) return describeMissingFile(path);
      return "the file cannot be opened: " + error;
    case reading::ReadFailure::kRead:
      return "the file cannot be read: " + error;
    case reading::ReadFailure::kTooLarge:
      return "the file is larger than the read cap of " +
             std::to_string(reading::kMaxCertificateFileBytes >> 20) + " MiB, so it is not read";
    case reading::ReadFailure::kTimedOut:
      return "the file is not a regular file and did not reach its end within the run's " +
             std::to_string(reading::kNonRegularWaitMilliseconds / 1000) + "-second wait for such files";
    // Without a default case the compiler can warn when a new failure has no words; kNone falls
    // through to the general sentence.
    case reading::ReadFailure::kNone:
      break;
  }
  return "the file cannot be read";
}

namespace {

// Why the certificate parser refuses the block on line `line`, which `name`
// calls it in the words.
std::string describeRefusedCertificate(const pem::PemBlock& block, size_t line, std::string_view name) {
  // The parser runs again, this time keeping why it refuses.
  x509::Certificate unused;
  x509::Refusal refusal;
  if (x509::parseCertificate(block.der, unused, refusal)) return {};
  const std::string where = "line " + std::to_string(line);
  if (refusal.rule == x509::Refused::kTrailingBytes && block.label == "TRUSTED CERTIFICATE") {
    return std::string(name) + " (" + where + ") is OpenSSL's TRUSTED CERTIFICATE form: trust settings "
           "follow the certificate; write the certificate alone, e.g. with openssl x509 -in FILE -out NEW.pem";
  }
  return describeRefusal(refusal, block.der, "the PEM block on " + where);
}

}  // namespace

std::string describeNoBlock(const pem::NoBlock& why) {
  // The callback supplies the text for each named brace. A name other than the first three gets
  // the label, so a new name in the words needs its own branch here.
  return fillBraces(pem::noBlockWords(why.reason), [&](std::string_view brace) -> std::string {
    if (brace == "line") return "line " + std::to_string(why.line);
    if (brace == "begin") return "line " + std::to_string(why.beginLine);
    if (brace == "text") return quoteForReason(why.text);
    return quoteForReason(why.label);
  });
}

std::string describeMissingPemBlock(std::string_view data) {
  pem::NoBlock why;
  if (!pem::whyFirstBeginLineStartsNoBlock(data, why)) return {};
  return describeNoBlock(why);
}

std::string formatInstant(int64_t unixSeconds) {
  int64_t days = unixSeconds / 86400;
  int64_t seconds = unixSeconds % 86400;
  // Division truncates toward zero, so an instant before 1970 leaves a negative rest. -1 gives day
  // 0 and second -1, which becomes day -1 and second 86399: 1969-12-31T23:59:59Z.
  if (seconds < 0) {
    seconds += 86400;
    days -= 1;
  }
  // The inverse of days-from-civil, in 400-year eras starting in March.
  days += 719468;
  // Days now count from 0000-03-01, and 146097 of them make 400 years. Taking off 146096 first
  // rounds negative days down: day -1 falls in era -1, not 0.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  // The leap days come out before the division by 365. For 1935403200, days is 741868, era 5 and
  // dayOfEra 11383, so yearOfEra is (11383 - 7) / 365 = 31.
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Months from March run 31, 30, 31, 30, 31 days, 153 in every five. Day 61 gives shiftedMonth
  // 307 / 153 = 2, which is May, and day 61 - 61 + 1 = 1.
  const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  const int64_t day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  const int64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  // January and February end a year that began in March, so they belong to the next calendar year.
  const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  char text[160];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return text;
}

namespace {

// For a file that holds no PEM certificate first: what it looks like when
// that is something the launcher reads, and the config line that reads it;
// empty otherwise. A DER certificate keeps its conversion advice and gains
// the line.
std::string shapeAdvice(const char* path, std::string_view data, const inspection::InspectionDetail& detail) {
  if (detail.blockFound && pem::isCertificateLabel(detail.block.label)) return {};
  const FileShape shape = recogniseFileShape({reinterpret_cast<const uint8_t*>(data.data()), data.size()});
  switch (shape) {
    case FileShape::kPemCertificate:
    case FileShape::kPemBundle:
    case FileShape::kUnknown:
      return {};
    case FileShape::kDerCertificate:
      return "; or watch it as it is with the launcher's config line " +
             metrics::quoteLabelValue(watchLine(shape, path));
    default:
      break;
  }
  return "the file is " + std::string(fileShapeWords(shape)) +
         ", not a PEM certificate; the launcher reads it with the config line " +
         metrics::quoteLabelValue(watchLine(shape, path));
}

}  // namespace

std::string explainInspection(const char* path, const inspection::InspectionDetail& detail,
                              const inspection::InspectionBuffers& buffers) {
  if (detail.inspection.readable == 1) return {};
  if (!detail.read) return describeReadFailure(path, detail.read);
  return explainBytesInspection(buffers.data.view(), detail);
}

std::string explainInspectionWithAdvice(const char* path, const inspection::InspectionDetail& detail,
                                        const inspection::InspectionBuffers& buffers) {
  std::string reason = explainInspection(path, detail, buffers);
  if (reason.empty() || !detail.read) return reason;
  const std::string advice = shapeAdvice(path, buffers.data.view(), detail);
  if (advice.starts_with("; ")) return reason + advice;
  return advice.empty() ? reason : advice;
}

std::string explainBytesInspection(std::string_view data, const inspection::InspectionDetail& detail) {
  if (detail.inspection.readable == 1) return {};
  // The search leaves the data as it was when it finds no block.
  if (!detail.blockFound) return describeMissingPemBlock(data);
  // The refused block's DER is still where the search decoded it, and the
  // text before its body as it was.
  const pem::PemBlock& block = detail.block;
  if (!pem::isCertificateLabel(block.label)) {
    return "the first PEM block is labelled " + quoteForReason(block.label) + " (" + atLine(data, block.beginOffset) +
           "), not a certificate; only the first block counts, so put the certificate first or name "
           "the certificate's own file";
  }
  return describeRefusedCertificate(block, lineNumber(data, block.beginOffset), "the first PEM block");
}

std::string explainCertificateBlock(const inspection::CertificateBlock& certificate) {
  if (certificate.inspection.readable == 1) return {};
  return describeRefusedCertificate(certificate.block, certificate.line, "the PEM block");
}

std::string explainNoCertificateBlock(std::string_view data, const inspection::CertificateBlocks& blocks) {
  if (blocks.certificateBlocks() != 0) return {};
  // Without any block the data is as it was.
  if (blocks.pemBlocks() == 0) return describeMissingPemBlock(data);
  // There were blocks but no certificate among them, so the first other label and its line are
  // set.
  return "the file holds no certificate block: its first PEM block is labelled " +
         quoteForReason(blocks.firstOtherLabel()) + " (line " + std::to_string(blocks.firstOtherLine()) +
         "), not a certificate";
}

std::string describeLifetime(int64_t seconds) {
  if (seconds < 0) return "notAfter comes before notBefore";
  const int64_t hours = (seconds + 1800) / 3600;
  auto count = [](int64_t number, const char* unit) {
    return std::to_string(number) + " " + unit + (number == 1 ? "" : "s");
  };
  if (hours < 48) return count(hours, "hour");
  // The hours count in a short life (160 hours is 6 days 16 hours), not in a
  // long one, nor in one of whole days less a second.
  if (hours >= 30 * 24 || hours % 24 == 0) return count((hours + 12) / 24, "day");
  return count(hours / 24, "day") + " " + count(hours % 24, "hour");
}

std::string identityLines(const x509::Certificate& certificate, std::string_view indent) {
  std::string lines;
  lines.append(indent).append("subject ");
  x509::appendNameText(lines, certificate.subject);
  lines.append("\n").append(indent).append("issuer ");
  x509::appendNameText(lines, certificate.issuer);
  lines.append("\n").append(indent).append("serial ");
  x509::appendSerialText(lines, certificate.serial);
  lines.append("\n").append(indent).append("valid ");
  lines += formatInstant(certificate.notBefore) + " to " + formatInstant(certificate.notAfter) + " (" +
           describeLifetime(certificate.notAfter - certificate.notBefore) + ")\n";
  return lines;
}

LaterBlocks describeLaterBlocks(const inspection::InspectionDetail& detail, inspection::InspectionBuffers& buffers) {
  LaterBlocks later;
  if (detail.inspection.readable != 1) return later;
  const x509::Certificate& first = detail.inspection.certificate;
  // The first block is done with: the others may take its room.
  inspection::CertificateBlocks blocks(buffers.data.span(), buffers.data.spare(inspection::kDecodeRoomBytes),
                                       detail.block, buffers.vectorLevel);
  inspection::CertificateBlock certificate;
  while (blocks.next(certificate)) {
    const std::string heading =
        "  certificate " + std::to_string(certificate.position) + " (line " + std::to_string(certificate.line) + ")";
    const inspection::Inspection& inspection = certificate.inspection;
    if (inspection.readable != 1) {
      later.lines += heading + ": readable 0: " + explainCertificateBlock(certificate) + "\n";
      continue;
    }
    later.lines += heading + "\n" + identityLines(inspection.certificate, "    ");
    if (!first.isCa || inspection.certificate.isCa) continue;
    const int64_t soonest = later.soonerLeaf ? later.soonerLeaf->expires : first.notAfter;
    if (inspection.certificate.notAfter >= soonest) continue;
    later.soonerLeaf = SoonerLeaf{certificate.position, certificate.line, inspection.certificate.notAfter};
  }
  return later;
}

std::optional<SoonerLeaf> findSoonerLeaf(const inspection::InspectionDetail& detail,
                                        inspection::InspectionBuffers& buffers) {
  return describeLaterBlocks(detail, buffers).soonerLeaf;
}

std::string soonerLeafLine(std::string_view path, const SoonerLeaf& leaf) {
  std::string line;
  metrics::appendQuotedLabelValue(line, path);
  line += ": certificate " + std::to_string(leaf.position) + " (line " + std::to_string(leaf.line) +
          ") is not a CA and expires sooner, " + formatInstant(leaf.expires) + " (" + std::to_string(leaf.expires) +
          "): only the first certificate counts";
  return line;
}

Explanation explainCertificate(const char* path, inspection::InspectionBuffers& buffers) {
  // The detail points into `buffers`, so the reason is made before they are used again; the result
  // keeps the reason as its own string.
  const inspection::InspectionDetail detail = inspection::inspectCertificateDetailed(path, buffers);
  return {detail.inspection, explainInspection(path, detail, buffers)};
}

std::string explanationLine(std::string_view path, const Explanation& explanation) {
  std::string line;
  metrics::appendQuotedLabelValue(line, path);
  if (explanation.inspection.readable == 1) {
    const int64_t expires = explanation.inspection.certificate.notAfter;
    line += ": readable 1, notAfter " + formatInstant(expires) + " (" + std::to_string(expires) + ")";
  } else {
    line += ": readable 0: " + explanation.reason;
  }
  return line;
}

std::string crlLine(std::string_view path, const crl::CrlReading& reading) {
  std::string line;
  metrics::appendQuotedLabelValue(line, path);
  if (!reading.readable) return line + ": readable 0: " + reading.error;
  const auto instant = [](int64_t seconds) { return formatInstant(seconds) + " (" + std::to_string(seconds) + ")"; };
  line += ": readable 1, thisUpdate " + instant(reading.thisUpdate);
  if (!reading.hasNextUpdate) return line + "; the CRL has no nextUpdate";
  return line + ", nextUpdate " + instant(reading.nextUpdate);
}

}  // namespace explain
