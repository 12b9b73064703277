// The PKCS#12 reader. The first byte is the passphrase's length (its low
// four bits) and whether one is given (its high bit); that many bytes of
// passphrase follow, then the keystore. Whatever it holds, the reading is
// certificates or one reason, never both, the reason one line; each
// certificate lies within the input or the scratch, its name is UTF-8, and
// it goes to the X.509 parser as a caller's would. The iterations are capped
// low so that every input stays quick.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/check.h"
#include "inspection/pkcs12/pkcs12.h"
#include "inspection/x509/certificate.h"

namespace {

bool within(std::span<const uint8_t> part, std::span<const uint8_t> whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

bool isUtf8(const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<uint8_t>(text[at]);
    size_t count = lead < 0x80 ? 0 : (lead & 0xe0) == 0xc0 ? 1 : (lead & 0xf0) == 0xe0 ? 2 : (lead & 0xf8) == 0xf0 ? 3 : 9;
    if (count == 9 || text.size() - at - 1 < count) return false;
    for (size_t i = 1; i <= count; ++i) {
      if ((static_cast<uint8_t>(text[at + i]) & 0xc0) != 0x80) return false;
    }
    at += count + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t length = std::min<size_t>(data[0] & 0x0fu, size - 1);
  const pkcs12::Passphrase passphrase{{data + 1, length}, (data[0] & 0x80) != 0};
  const std::span<const uint8_t> file(data + 1 + length, size - 1 - length);
  pkcs12::Limits limits;
  limits.maxIterations = 2048;
  limits.maxTotalIterations = 8192;
  pkcs12::Scratch scratch;
  const pkcs12::ContainerReading reading = pkcs12::readPkcs12(file, passphrase, scratch, limits);
  FUZZ_CHECK(reading.error.empty() != reading.certificates.empty());
  FUZZ_CHECK(reading.error.find('\n') == std::string::npos);
  FUZZ_CHECK(reading.certificates.size() <= limits.maxBags);
  size_t scratchBytes = 0;
  for (const auto& buffer : scratch.buffers) scratchBytes += buffer.size();
  FUZZ_CHECK(scratchBytes <= limits.maxScratchBytes);
  for (const pkcs12::ContainedCertificate& certificate : reading.certificates) {
    bool placed = within(certificate.der, file);
    for (const auto& buffer : scratch.buffers) placed = placed || within(certificate.der, buffer);
    FUZZ_CHECK(placed);
    FUZZ_CHECK(isUtf8(certificate.name));
    x509::Certificate parsed;
    (void)x509::parseCertificate(certificate.der, parsed);
  }
  return 0;
}
