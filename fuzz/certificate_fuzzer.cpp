// The certificate parser on raw DER. A refusal names its rule and a place
// inside the bytes, and the facts are kept only on acceptance. Whatever it
// decides, any byte string survives being wrapped in PEM and found again; a
// certificate it accepts keeps its notAfter through PEM with other line
// lengths, CRLF line ends, header lines or leading text, and through a whole
// inspection of such a file.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "fuzz/memory_file.h"
#include "inspection/explain/refusal_words.h"
#include "inspection/inspect.h"
#include "inspection/pem/pem.h"
#include "inspection/x509/certificate.h"

namespace {

struct Wrapping {
  std::string_view leading;
  std::string_view label;
  std::string_view headers;
  size_t lineLength;  // 0: the whole body on one line
  std::string_view lineEnd;
};

constexpr Wrapping kWrappings[] = {
    {"", "CERTIFICATE", "", 64, "\n"},
    {"", "X509 CERTIFICATE", "", 76, "\r\n"},
    {"subject=CN = example\nissuer=CN = example\n", "CERTIFICATE", "", 1, "\n"},
    {"", "", "", 0, "\n"},
    {"Certificate:\r\n    Data: x\r\n", "TRUSTED CERTIFICATE", "", 3, " \t\r\n"},
    {"-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n", "CERTIFICATE", "", 65, "\n"},
    {"# bundle\n\n", "CERTIFICATE", "Proc-Type: 4,ENCRYPTED\nDEK-Info: none\n", 48, "\n"},
    {"", "ANY LABEL AT ALL", "Comment: x\r\n", 4, "\r\n"},
};

std::string base64(std::span<const uint8_t> bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t group = uint32_t{bytes[i]} << 16;
    if (i + 1 < bytes.size()) group |= uint32_t{bytes[i + 1]} << 8;
    if (i + 2 < bytes.size()) group |= bytes[i + 2];
    out.push_back(kAlphabet[group >> 18]);
    out.push_back(kAlphabet[(group >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? kAlphabet[(group >> 6) & 63] : '=');
    out.push_back(i + 2 < bytes.size() ? kAlphabet[group & 63] : '=');
  }
  return out;
}

std::string wrap(std::span<const uint8_t> der, const Wrapping& w) {
  std::string body = base64(der);
  std::string text(w.leading);
  text.append("-----BEGIN ").append(w.label).append("-----").append(w.lineEnd);
  text.append(w.headers);
  size_t step = w.lineLength == 0 ? body.size() : w.lineLength;
  for (size_t i = 0; i < body.size(); i += step) {
    text.append(body, i, step).append(w.lineEnd);
  }
  text.append("-----END ").append(w.label).append("-----").append(w.lineEnd);
  return text;
}

// The PEM search on `text` gives back exactly `der`.
void checkFoundAgain(const std::string& text, std::span<const uint8_t> der) {
  std::vector<uint8_t> found;
  FUZZ_CHECK(pem::findFirstPemBlock(text, found, pem::detectVectorLevel()));
  FUZZ_CHECK(std::equal(found.begin(), found.end(), der.begin(), der.end()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr int64_t kUntouched = 0x5a5a5a5a5a5a5a5a;
  std::span<const uint8_t> der(data, size);
  x509::Certificate facts;
  facts.notAfter = kUntouched;
  bool accepted = x509::parseCertificate(der, facts);
  if (!accepted) FUZZ_CHECK(facts.notAfter == kUntouched && facts.serial.empty() && facts.subject.empty());
  const int64_t notAfter = facts.notAfter;
  // The facts point into the certificate.
  if (accepted) {
    for (const der::Input part : {facts.serial, facts.issuer, facts.subject}) {
      FUZZ_CHECK(part.data() >= data && part.data() + part.size() <= data + size);
    }
  }

  // The refusal is kept exactly when the certificate is refused, and points
  // into it.
  x509::Refusal refusal;
  x509::Certificate again;
  again.notAfter = kUntouched;
  FUZZ_CHECK(x509::parseCertificate(der, again, refusal) == accepted && again.notAfter == notAfter);
  FUZZ_CHECK((refusal.rule == x509::Refused::kNothing) == accepted);
  if (!accepted) {
    FUZZ_CHECK(size == 0 || (refusal.at >= data && refusal.at <= data + size));
    FUZZ_CHECK(!explain::describeRefusal(refusal, der).empty());
  }

  // After header lines the body needs a line of its own, which an empty body
  // does not have.
  const Wrapping& one = kWrappings[size % std::size(kWrappings)];
  if (size > 0 || one.headers.empty()) checkFoundAgain(wrap(der, one), der);
  if (!accepted) return 0;

  static MemoryFile file;
  for (const Wrapping& w : kWrappings) {
    std::string text = wrap(der, w);
    checkFoundAgain(text, der);
    file.assign(text.data(), text.size());
    inspection::Inspection inspection = inspection::inspectCertificate(file.path());
    FUZZ_CHECK(inspection.readable == 1 && inspection.certificate.notAfter == notAfter);
  }
  return 0;
}
