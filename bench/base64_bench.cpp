#include <benchmark/benchmark.h>

#include "bench/fixtures.h"
#include "inspection/pem/base64.h"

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

// range(1) picks the path: 0 scalar, 1 SSSE3, 2 AVX2.
bool pickPath(benchmark::State& state, pem::Base64Path& path) {
  path = static_cast<pem::Base64Path>(state.range(1));
  if (pem::base64PathRuns(path)) return true;
  state.SkipWithError("this processor cannot take the path");
  return false;
}

void decodedSize(benchmark::State& state) {
  std::string text = repeatedBody(state);
  pem::Base64Path path;
  if (text.size() < 8) return state.SkipWithError("fixture missing");
  if (!pickPath(state, path)) return;
  for (auto _ : state) {
    std::optional<size_t> size = pem::base64DecodedSize(text, path);
    benchmark::DoNotOptimize(size);
    if (!size) state.SkipWithError("invalid base64");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(decodedSize)->ArgsProduct({{1, 4096}, {0, 1, 2}});

// Checked, then decoded: what a body takes that is not decoded in one pass.
void decode(benchmark::State& state) {
  std::string text = repeatedBody(state);
  pem::Base64Path path;
  if (text.size() < 8) return state.SkipWithError("fixture missing");
  if (!pickPath(state, path)) return;
  std::vector<uint8_t> out;
  for (auto _ : state) {
    bool ok = pem::decodeBase64(text, out, path);
    benchmark::DoNotOptimize(out.data());
    if (!ok) state.SkipWithError("invalid base64");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(decode)->ArgsProduct({{1, 4096}, {0, 1, 2}});

// Checked and decoded in one pass, as a certificate's body is.
void decodeOnePass(benchmark::State& state) {
  std::string text = repeatedBody(state);
  pem::Base64Path path;
  if (text.size() < 8) return state.SkipWithError("fixture missing");
  if (!pickPath(state, path)) return;
  std::vector<uint8_t> out(text.size() / 4 * 3 + pem::kBase64OutputSlack);
  for (auto _ : state) {
    std::optional<size_t> size = pem::decodeBase64To(text, out.data(), path);
    benchmark::DoNotOptimize(out.data());
    if (!size) state.SkipWithError("invalid base64");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(decodeOnePass)->ArgsProduct({{1, 4096}, {0, 1, 2}});

}  // namespace
