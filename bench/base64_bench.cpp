#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "bench/fixtures.h"
#include "inspection/pem/base64.h"
#include "inspection/testing/base64_whole_text.h"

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

// range(1) picks the vector level: 0 scalar, 1 SSSE3, 2 AVX2.
bool pickLevel(benchmark::State& state, pem::VectorLevel& level) {
  level = static_cast<pem::VectorLevel>(state.range(1));
  const std::vector<pem::VectorLevel> supported = pem::supportedVectorLevels();
  if (std::find(supported.begin(), supported.end(), level) != supported.end()) return true;
  state.SkipWithError("this processor cannot take the level");
  return false;
}

void decodedSize(benchmark::State& state) {
  std::string text = repeatedBody(state);
  pem::VectorLevel level;
  if (text.size() < 8) return state.SkipWithError("fixture missing");
  if (!pickLevel(state, level)) return;
  for (auto _ : state) {
    std::optional<size_t> size = base64test::base64DecodedSize(text, level);
    benchmark::DoNotOptimize(size);
    if (!size) state.SkipWithError("invalid base64");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(decodedSize)->ArgsProduct({{1, 4096}, {0, 1, 2}});

// Checked, then decoded: what a body takes that is not decoded in one pass.
void decode(benchmark::State& state) {
  std::string text = repeatedBody(state);
  pem::VectorLevel level;
  if (text.size() < 8) return state.SkipWithError("fixture missing");
  if (!pickLevel(state, level)) return;
  std::vector<uint8_t> out;
  for (auto _ : state) {
    bool ok = base64test::decodeBase64(text, out, level);
    benchmark::DoNotOptimize(out.data());
    if (!ok) state.SkipWithError("invalid base64");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(decode)->ArgsProduct({{1, 4096}, {0, 1, 2}});

// Checked and decoded in one pass, as a certificate's body is.
void decodeOnePass(benchmark::State& state) {
  std::string text = repeatedBody(state);
  pem::VectorLevel level;
  if (text.size() < 8) return state.SkipWithError("fixture missing");
  if (!pickLevel(state, level)) return;
  std::vector<uint8_t> out(text.size() / 4 * 3 + pem::kBase64OutputSlack);
  for (auto _ : state) {
    std::optional<size_t> size = base64test::decodeBase64To(text, out.data(), level);
    benchmark::DoNotOptimize(out.data());
    if (!size) state.SkipWithError("invalid base64");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(decodeOnePass)->ArgsProduct({{1, 4096}, {0, 1, 2}});

}  // namespace
