#include <benchmark/benchmark.h>

#include "bench/fixtures.h"
#include "inspection/pem/pem.h"

namespace {

// The search as an inspection runs it: over the file's bytes, a short body
// decoded in one pass into room of its own, which leaves the text as it was,
// so the same text serves every iteration.
void runSearch(benchmark::State& state, std::string& text) {
  std::vector<uint8_t> room(size_t{48} << 10);
  for (auto _ : state) {
    pem::PemBlock block;
    bool found = pem::findFirstPemBlockInPlace(text, room, block, pem::detectVectorLevel());
    benchmark::DoNotOptimize(found);
    if (!found) state.SkipWithError("no block found");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.SetComplexityN(static_cast<int64_t>(text.size()));
}

void fixtureSearch(benchmark::State& state, const char* name) {
  std::string text = readFixture(name);
  if (text.empty()) return state.SkipWithError("fixture missing");
  runSearch(state, text);
}
BENCHMARK_CAPTURE(fixtureSearch, ec_p256, "ec-p256.pem");
BENCHMARK_CAPTURE(fixtureSearch, rsa_2048, "rsa-2048.pem");
BENCHMARK_CAPTURE(fixtureSearch, chain, "chain.pem");

// Lines aimed at a search that rescans from each BEGIN line, then a valid
// certificate; the argument is the number of lines. The time per byte must
// stay flat as the count grows.
void hostileSearch(benchmark::State& state, std::string_view prefix, std::string_view line) {
  std::string cert = readFixture("ec-p256.pem");
  if (cert.empty()) return state.SkipWithError("fixture missing");
  std::string text = std::string(prefix) + repeatedThen(line, static_cast<size_t>(state.range(0)), cert);
  runSearch(state, text);
}
BENCHMARK_CAPTURE(hostileSearch, begin_lines, "", "-----BEGIN CERTIFICATE-----\n")
    ->Range(1 << 10, 1 << 18)->Complexity(benchmark::oN);
BENCHMARK_CAPTURE(hostileSearch, header_lines, "-----BEGIN CERTIFICATE-----\n", "Proc-Type: 4,ENCRYPTED\n")
    ->Range(1 << 10, 1 << 18)->Complexity(benchmark::oN);
BENCHMARK_CAPTURE(hostileSearch, base64_no_end, "-----BEGIN CERTIFICATE-----\n",
                  "MIIBszCCAVmgAwIBAgIUQ2VydGlmaWNhdGVNZXRyaWNzQmVuY2htYXJrMAoGCCqG\n")
    ->Range(1 << 10, 1 << 17)->Complexity(benchmark::oN);
BENCHMARK_CAPTURE(hostileSearch, mixed, "",
                  "-----BEGIN CERTIFICATE-----\nProc-Type: 4,ENCRYPTED\n"
                  "MIIBszCCAVmgAwIBAgIUQ2VydGlmaWNhdGVNZXRyaWNzQmVuY2htYXJrMAoGCCqG\nMIIBszCCAVmg\n")
    ->Range(1 << 10, 1 << 16)->Complexity(benchmark::oN);

}  // namespace
