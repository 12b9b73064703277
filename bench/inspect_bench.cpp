#include <benchmark/benchmark.h>

#include <string>

#include "inspection/inspect.h"

namespace {

// One whole file inspection, reading included, with the buffers a run reuses:
// what each of many files costs the probe beyond its start-up.
void inspectFile(benchmark::State& state, const char* name) {
  std::string path = std::string(TESTDATA_DIR) + "/" + name;
  inspection::InspectionBuffers buffers;
  if (inspection::inspectCertificate(path.c_str(), buffers).readable != 1) {
    return state.SkipWithError("fixture missing or refused");
  }
  for (auto _ : state) {
    inspection::Inspection inspection = inspection::inspectCertificate(path.c_str(), buffers);
    benchmark::DoNotOptimize(inspection);
  }
}
BENCHMARK_CAPTURE(inspectFile, ec_p256, "ec-p256.pem");
BENCHMARK_CAPTURE(inspectFile, rsa_2048, "rsa-2048.pem");
BENCHMARK_CAPTURE(inspectFile, chain, "chain.pem");

}  // namespace
