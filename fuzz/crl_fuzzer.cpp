// The CRL reader. Whatever the bytes, a CRL is readable or refused with one
// reason; a readable one has its issuer inside the input and a nextUpdate
// only when present; the same bytes in an X509 CRL PEM block read alike.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/check.h"
#include "inspection/crl/crl.h"
#include "inspection/der/shape.h"
#include "inspection/testing/openssl_pem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> der(data, size);
  const crl::CrlReading reading = crl::parseCrlDer(der);
  FUZZ_CHECK(reading.readable == reading.error.empty());
  for (char c : reading.error) FUZZ_CHECK(c != '\n');
  if (reading.readable) {
    FUZZ_CHECK(der::isOneSequence(der::Input(der)));
    FUZZ_CHECK(reading.issuer.data() > data && reading.issuer.data() + reading.issuer.size() <= data + size);
    FUZZ_CHECK(reading.hasNextUpdate || reading.nextUpdate == 0);
  } else {
    FUZZ_CHECK(reading.issuer.empty() && reading.revoked == 0 && !reading.hasNextUpdate);
  }

  if (size == 0) return 0;
  const std::string pem = pemtest::opensslPem(der, "X509 CRL");
  std::vector<uint8_t> scratch;
  const crl::CrlReading fromPem =
      crl::readCrl(std::span(reinterpret_cast<const uint8_t*>(pem.data()), pem.size()), scratch);
  FUZZ_CHECK(fromPem.readable == reading.readable);
  FUZZ_CHECK(fromPem.thisUpdate == reading.thisUpdate && fromPem.nextUpdate == reading.nextUpdate);
  FUZZ_CHECK(fromPem.revoked == reading.revoked);
  return 0;
}
