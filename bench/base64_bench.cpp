#include <benchmark/benchmark.h>

#include "bench/fixtures.h"
#include "inspection/base64.h"

namespace {

// The body of a certificate block repeated `range(0)` times, so that small
// and bundle-sized inputs are both measured.
std::string repeatedBody(benchmark::State& state) {
  std::string pem = readFixture("rsa-2048.pem");
  std::string_view body = pemBody(pem);
  // Whole quanta only, so the repetitions stay valid base64.
  std::string unpadded(body.substr(0, body.find('=')));
  while (!unpadded.empty() && unpadded.back() != '\n') unpadded.pop_back();
  return repeatedThen(unpadded, static_cast<size_t>(state.range(0)), "QUJD\n");
}

void decodedSize(benchmark::State& state) {
  std::string text = repeatedBody(state);
  if (text.size() < 8) return state.SkipWithError("fixture missing");
  for (auto _ : state) {
    std::optional<size_t> size = base64DecodedSize(text);
    benchmark::DoNotOptimize(size);
    if (!size) state.SkipWithError("invalid base64");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(decodedSize)->Arg(1)->Arg(4096);

void decode(benchmark::State& state) {
  std::string text = repeatedBody(state);
  if (text.size() < 8) return state.SkipWithError("fixture missing");
  std::vector<uint8_t> out;
  for (auto _ : state) {
    bool ok = decodeBase64(text, out);
    benchmark::DoNotOptimize(out.data());
    if (!ok) state.SkipWithError("invalid base64");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(decode)->Arg(1)->Arg(4096);

}  // namespace
