#include <benchmark/benchmark.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "inspection/ec/curve.h"

namespace {

std::vector<uint8_t> fromHex(std::string_view hex) {
  std::vector<uint8_t> bytes;
  auto nibble = [](char c) { return static_cast<uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10); };
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
  }
  return bytes;
}

// Each curve's generator point, uncompressed.
constexpr std::string_view kP224 =
    "04b70e0cbd6bb4bf7f321390b94a03c1d356c21122343280d6115c1d21bd376388b5f723fb4c22dfe6cd4375a05a07476444d5819985007e34";
constexpr std::string_view kP256 =
    "046b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c2964fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5";
constexpr std::string_view kP384 =
    "04aa87ca22be8b05378eb1c71ef320ad746e1d3b628ba79b9859f741e082542a385502f25dbf55296c3a545e3872760ab7"
    "3617de4a96262c6f5d9e98bf9292dc29f8f41dbd289a147ce9da3113b5f0b8c00a60b1ce1d7e819d7a431d7c90ea0e5f";
constexpr std::string_view kP521 =
    "0400c6858e06b70404e9cd9e3ecb662395b4429c648139053fb521f828af606b4d3dbaa14b5e77efe75928fe1dc127a2ffa8de3348b3c1856a429bf97e7e31c2e5bd66"
    "011839296a789a3bc0045c8a5fb42c7d1bd998f54449579b446817afbd17273e662c97ee72995ef42640c550b9013fad0761353c7086a272c24088be94769fd16650";

void onCurve(benchmark::State& state, ec::NamedCurve curve, std::string_view hex) {
  std::vector<uint8_t> point = fromHex(hex);
  if (!ec::isUncompressedPointOnCurve(curve, point)) return state.SkipWithError("generator refused");
  for (auto _ : state) {
    bool ok = ec::isUncompressedPointOnCurve(curve, point);
    benchmark::DoNotOptimize(ok);
  }
}
BENCHMARK_CAPTURE(onCurve, p224, ec::NamedCurve::p224, kP224);
BENCHMARK_CAPTURE(onCurve, p256, ec::NamedCurve::p256, kP256);
BENCHMARK_CAPTURE(onCurve, p384, ec::NamedCurve::p384, kP384);
BENCHMARK_CAPTURE(onCurve, p521, ec::NamedCurve::p521, kP521);

}  // namespace
