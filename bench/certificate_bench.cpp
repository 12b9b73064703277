/*
 * Times the strict parse alone: each fixture is read and decoded to DER once, before the loop
 * starts.
 */
#include <benchmark/benchmark.h>

#include "bench/fixtures.h"
#include "inspection/x509/certificate.h"

namespace {

// The whole DER walk of one certificate, its public key check included.
void parseNotAfter(benchmark::State& state, const char* name) {
  std::vector<uint8_t> der = fixtureDer(name);
  x509::Certificate certificate;
  // A trial parse first, so that a refused fixture ends as an error and not as a quick,
  // meaningless time.
  if (der.empty() || !x509::parseCertificate(der, certificate)) {
    return state.SkipWithError("fixture missing or refused");
  }
  for (auto _ : state) {
    bool ok = x509::parseCertificate(der, certificate);
    benchmark::DoNotOptimize(ok);
    // The filled fields are kept alive as well as the result, or the compiler could drop the
    // stores that make them.
    benchmark::DoNotOptimize(certificate);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(der.size()));
}
BENCHMARK_CAPTURE(parseNotAfter, ec_p256, "ec-p256.pem");
BENCHMARK_CAPTURE(parseNotAfter, ec_p384, "ec-p384.pem");
BENCHMARK_CAPTURE(parseNotAfter, ec_p521, "ec-p521.pem");
BENCHMARK_CAPTURE(parseNotAfter, rsa_2048, "rsa-2048.pem");
BENCHMARK_CAPTURE(parseNotAfter, ed25519, "ed25519.pem");
BENCHMARK_CAPTURE(parseNotAfter, many_extensions, "many-extensions.pem");

}  // namespace
