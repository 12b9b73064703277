#include "inspection/explain/explain.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "inspection/explain/refusal_words.h"
#include "inspection/pem/base64.h"
#include "inspection/pem/pem.h"
#include "inspection/reading/file_reader.h"
#include "inspection/x509/certificate.h"
#include "metrics/quote.h"

namespace explain {

namespace {

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "-----END ";
constexpr std::string_view kDashes = "-----";

size_t lineNumber(std::string_view data, size_t offset) {
  size_t line = 1;
  for (size_t i = 0; i < offset && i < data.size(); ++i) line += data[i] == '\n';
  return line;
}

std::string atLine(std::string_view data, size_t offset) {
  return "line " + std::to_string(lineNumber(data, offset));
}

// A line as the PEM search reads it: without its line feed, a carriage return
// just before that, and trailing spaces and tabs.
struct Line {
  std::string_view raw;
  std::string_view text;
  size_t next;
};

Line lineAt(std::string_view data, size_t start) {
  size_t lf = data.find('\n', start);
  size_t length = (lf == std::string_view::npos ? data.size() : lf) - start;
  std::string_view raw = data.substr(start, length);
  std::string_view text = raw;
  if (lf != std::string_view::npos && text.ends_with('\r')) text.remove_suffix(1);
  while (text.ends_with(' ') || text.ends_with('\t')) text.remove_suffix(1);
  return {raw, text, lf == std::string_view::npos ? data.size() : lf + 1};
}

// The first line start at or after `from` whose line begins with `prefix`.
size_t findLineStart(std::string_view data, size_t from, std::string_view prefix) {
  for (size_t at = from; at < data.size(); at = lineAt(data, at).next) {
    if (data.substr(at).starts_with(prefix)) return at;
  }
  return data.size();
}

// Why a base64 body that the decoder refused is invalid.
std::string describeBadBody(std::string_view data, size_t bodyStart, std::string_view body) {
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  auto isDigit = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
  };
  size_t digits = 0;
  size_t padding = 0;
  for (size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (isSpace(c)) continue;
    std::string where = " (" + atLine(data, bodyStart + i) + ")";
    if (c == '=') {
      ++padding;
      if (padding > 2 || digits % 4 < 2 || (padding == 2 && digits % 4 != 2)) {
        return "the base64 body has a misplaced \"=\"" + where;
      }
      continue;
    }
    if (!isDigit(c)) {
      if (padding > 0) return "text follows the base64 body's \"=\" padding" + where;
      return "the base64 body holds " + quoteForReason(body.substr(i, 1)) + ", which is not base64" + where;
    }
    if (padding > 0) return "base64 digits follow the \"=\" padding" + where;
    ++digits;
  }
  if ((digits + padding) % 4 != 0) return "the base64 body lacks its \"=\" padding (its length is not a multiple of four)";
  return "the base64 body is invalid";
}

// The diagnosis of the candidate whose BEGIN line starts at `begin`, which the
// search refused.
std::string describeCandidate(std::string_view data, size_t begin) {
  Line beginLine = lineAt(data, begin);
  std::string where = atLine(data, begin);
  if (beginLine.text.size() < kBegin.size() + kDashes.size() || !beginLine.text.ends_with(kDashes)) {
    return "the BEGIN line (" + where + ") does not end with \"-----\"";
  }
  std::string_view label =
      beginLine.text.substr(kBegin.size(), beginLine.text.size() - kBegin.size() - kDashes.size());
  size_t bodyStart = beginLine.next;
  bool hasHeaders = false;
  Line first{};
  while (bodyStart < data.size()) {
    first = lineAt(data, bodyStart);
    if (first.raw.find(':') == std::string_view::npos) break;
    hasHeaders = true;
    bodyStart = first.next;
  }
  if (bodyStart == data.size()) {
    return "the file ends after the BEGIN line (" + where + ")" + (hasHeaders ? " and its header lines" : "") +
           ", with no body and no END line";
  }
  size_t endStart = findLineStart(data, hasHeaders ? first.next : bodyStart, kEnd);
  if (endStart == data.size()) {
    return "no line starting with \"-----END \" follows the BEGIN line (" + where + ")";
  }
  std::string_view endText = lineAt(data, endStart).text;
  std::string endWhere = atLine(data, endStart);
  std::string expected = std::string(kEnd) + std::string(label) + std::string(kDashes);
  if (endText != expected) {
    if (!endText.ends_with(kDashes) || endText.size() < kEnd.size() + kDashes.size()) {
      return "the END line (" + endWhere + ") does not end with \"-----\" (text or a stray carriage return after it)";
    }
    std::string_view endLabel = endText.substr(kEnd.size(), endText.size() - kEnd.size() - kDashes.size());
    return "the END line (" + endWhere + ") has the label " + quoteForReason(endLabel) + ", the BEGIN line (" + where +
           ") " + quoteForReason(label);
  }
  std::string_view body = data.substr(bodyStart, endStart - bodyStart);
  return describeBadBody(data, bodyStart, body) + ", in the block that begins on " + where;
}

bool looksLikeDer(std::string_view data) {
  return data.size() >= 4 && static_cast<unsigned char>(data[0]) == 0x30 &&
         (static_cast<unsigned char>(data[1]) & 0xf0) == 0x80;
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
  appendQuotedLabelValue(words, std::string_view(target, static_cast<size_t>(length)));
  return words;
}

}  // namespace

std::string describeReadFailure(const char* path, const reading::ReadResult& result) {
  static_assert(reading::kNonRegularWaitMilliseconds % 1000 == 0, "the words name whole seconds");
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
  int64_t notAfter = 0;
  x509::Refusal refusal;
  if (x509::parseCertificateNotAfter(block.der, notAfter, refusal)) return {};
  const std::string where = "line " + std::to_string(line);
  if (refusal.rule == x509::Refused::kTrailingBytes && block.label == "TRUSTED CERTIFICATE") {
    return std::string(name) + " (" + where + ") is OpenSSL's TRUSTED CERTIFICATE form: trust settings "
           "follow the certificate; write the certificate alone, e.g. with openssl x509 -in FILE -out NEW.pem";
  }
  return describeRefusal(refusal, block.der, "the PEM block on " + where);
}

}  // namespace

std::string describeMissingPemBlock(std::string_view data) {
  if (data.empty()) return "the file is empty";
  size_t begin = findLineStart(data, 0, kBegin);
  if (begin == data.size()) {
    size_t anywhere = data.find(kBegin);
    if (anywhere != std::string_view::npos) {
      return "its \"-----BEGIN \" (" + atLine(data, anywhere) +
             ") does not start its line: it is indented or follows a byte-order mark";
    }
    if (looksLikeDer(data)) {
      return "the file holds binary DER, not PEM text; convert it with "
             "openssl x509 -inform DER -in FILE -out FILE.pem";
    }
    return "no line starts with \"-----BEGIN \": the file holds no PEM block";
  }
  return "no PEM block is valid: " + describeCandidate(data, begin);
}

std::string formatInstant(int64_t unixSeconds) {
  int64_t days = unixSeconds / 86400;
  int64_t seconds = unixSeconds % 86400;
  if (seconds < 0) {
    seconds += 86400;
    days -= 1;
  }
  // The inverse of days-from-civil, in 400-year eras starting in March.
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  const int64_t day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  const int64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  char text[160];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return text;
}

std::string explainInspection(const char* path, const inspection::InspectionDetail& detail,
                              const inspection::InspectionBuffers& buffers) {
  if (detail.inspection.good == 1) return {};
  if (!detail.read) return describeReadFailure(path, detail.read);
  return explainBytesInspection(buffers.data.view(), detail);
}

std::string explainBytesInspection(std::string_view data, const inspection::InspectionDetail& detail) {
  if (detail.inspection.good == 1) return {};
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
  if (certificate.inspection.good == 1) return {};
  return describeRefusedCertificate(certificate.block, certificate.line, "the PEM block");
}

std::string explainNoCertificateBlock(std::string_view data, const inspection::CertificateBlocks& blocks) {
  if (blocks.certificateBlocks() != 0) return {};
  // Without any block the data is as it was.
  if (blocks.pemBlocks() == 0) return describeMissingPemBlock(data);
  return "the file holds no certificate block: its first PEM block is labelled " +
         quoteForReason(blocks.firstOtherLabel()) + " (line " + std::to_string(blocks.firstOtherLine()) +
         "), not a certificate";
}

std::optional<SoonerLeaf> findSoonerLeaf(const inspection::InspectionDetail& detail,
                                        inspection::InspectionBuffers& buffers) {
  x509::CertificateFacts first;
  if (detail.inspection.good != 1 || !x509::parseCertificateFacts(detail.block.der, first) || !first.isCa) return {};
  // The first block is done with: the others may take its room.
  inspection::CertificateBlocks later(buffers.data.span(), buffers.data.spare(inspection::kDecodeRoomBytes),
                                      detail.block, buffers.vectorLevel);
  std::optional<SoonerLeaf> soonest;
  inspection::CertificateBlock certificate;
  while (later.next(certificate)) {
    const inspection::Inspection& inspection = certificate.inspection;
    if (inspection.good != 1 || inspection.expires >= (soonest ? soonest->expires : first.notAfter)) continue;
    x509::CertificateFacts facts;
    if (x509::parseCertificateFacts(certificate.block.der, facts) && !facts.isCa) {
      soonest = SoonerLeaf{certificate.position, certificate.line, inspection.expires};
    }
  }
  return soonest;
}

std::string soonerLeafLine(std::string_view path, const SoonerLeaf& leaf) {
  std::string line;
  appendQuotedLabelValue(line, path);
  line += ": certificate " + std::to_string(leaf.position) + " (line " + std::to_string(leaf.line) +
          ") is not a CA and expires sooner, " + formatInstant(leaf.expires) + " (" + std::to_string(leaf.expires) +
          "): only the first certificate counts; watch the file as a bundle (a \"bundle\" line in "
          "certificate_metrics_watch's config) or put the leaf first";
  return line;
}

Explanation explainCertificate(const char* path, inspection::InspectionBuffers& buffers) {
  const inspection::InspectionDetail detail = inspection::inspectCertificateDetailed(path, buffers);
  return {detail.inspection, explainInspection(path, detail, buffers)};
}

std::string explanationLine(std::string_view path, const Explanation& explanation) {
  std::string line;
  appendQuotedLabelValue(line, path);
  if (explanation.inspection.good == 1) {
    const int64_t expires = explanation.inspection.expires;
    line += ": readable 1, notAfter " + formatInstant(expires) + " (" + std::to_string(expires) + ")";
  } else {
    line += ": readable 0: " + explanation.reason;
  }
  return line;
}

}  // namespace explain
