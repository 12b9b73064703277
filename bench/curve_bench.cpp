/*
 * Times the on-curve check of each supported curve on a valid point. Registration happens while
 * the program's statics are initialised, and each benchmark takes its point from libcrypto before
 * its loop starts.
 */
#include <benchmark/benchmark.h>
#include <openssl/ec.h>

#include <cstdint>
#include <string>
#include <vector>

#include "inspection/ec/curve.h"
#include "inspection/testing/openssl_curve.h"

namespace {

// The curve's generator point, uncompressed, as libcrypto writes it.
std::vector<uint8_t> generator(const ec::Curve& curve) {
  EC_GROUP* group = ectest::opensslCurveGroup(curve.oid);
  if (group == nullptr) return {};
  // A format byte and two coordinates: with 32-byte coordinates, 1 + 2 * 32 = 65 bytes.
  std::vector<uint8_t> point(1 + 2 * curve.coordinateBytes);
  const size_t written = EC_POINT_point2oct(group, EC_GROUP_get0_generator(group), POINT_CONVERSION_UNCOMPRESSED,
                                            point.data(), point.size(), nullptr);
  EC_GROUP_free(group);
  if (written != point.size()) return {};
  return point;
}

void onCurve(benchmark::State& state, const ec::Curve* curve) {
  std::vector<uint8_t> point = generator(*curve);
  if (!curve->isUncompressedPointOnCurve(point)) return state.SkipWithError("generator refused");
  for (auto _ : state) {
    bool ok = curve->isUncompressedPointOnCurve(point);
    benchmark::DoNotOptimize(ok);
  }
}

// One benchmark per curve record, named after it.
const bool kRegistered = [] {
  for (const ec::Curve& curve : ec::supportedCurves()) {
    // The address is used when the benchmark runs, so the curve records must outlive this loop.
    benchmark::RegisterBenchmark(("onCurve/" + std::string(curve.name)).c_str(), onCurve, &curve);
  }
  return true;
}();

}  // namespace
