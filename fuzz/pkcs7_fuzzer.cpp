// The PKCS#7 bundle reader. Whatever the bytes, the reading is certificates
// or one reason, each certificate one whole DER SEQUENCE inside the input;
// the same bytes in a PKCS7 PEM block read alike; what a file looks like for
// the companion's advice is decided for any bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/check.h"
#include "inspection/der/shape.h"
#include "inspection/explain/recognise.h"
#include "inspection/pkcs7/pkcs7.h"
#include "inspection/testing/openssl_pem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> der(data, size);
  const pkcs7::Pkcs7Reading reading = pkcs7::readPkcs7Der(der);
  if (!reading.error.empty()) FUZZ_CHECK(reading.certificates.empty());
  for (char c : reading.error) FUZZ_CHECK(c != '\n');
  FUZZ_CHECK(reading.certificates.size() <= pkcs7::kMaxCertificates);
  for (const pkcs7::ContainedCertificate& certificate : reading.certificates) {
    FUZZ_CHECK(certificate.name.empty());
    FUZZ_CHECK(certificate.der.data() >= data && certificate.der.data() + certificate.der.size() <= data + size);
    FUZZ_CHECK(der::isOneSequence(der::Input(certificate.der)));
  }
  (void)explain::recogniseFileShape(der);

  if (size == 0) return 0;
  const std::string pem = "text before\n" + pemtest::opensslPem(der, "PKCS7");
  std::vector<uint8_t> scratch;
  const pkcs7::Pkcs7Reading fromPem =
      pkcs7::readPkcs7(std::span(reinterpret_cast<const uint8_t*>(pem.data()), pem.size()), scratch);
  FUZZ_CHECK(fromPem.certificates.size() == reading.certificates.size());
  FUZZ_CHECK(fromPem.error.empty() == reading.error.empty());
  return 0;
}
