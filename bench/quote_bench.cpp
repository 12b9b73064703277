/*
 * Times the quoting of label values, one benchmark for each kind of name, from plain ASCII to
 * malformed UTF-8.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "metrics/quote.h"

namespace {

// The buffer is reused, as the run reuses its result text, so the loop
// measures the quoting and no allocation.
void quote(benchmark::State& state, std::string_view name) {
  std::string out;
  for (auto _ : state) {
    // Without this the text would grow with every iteration.
    out.clear();
    metrics::appendQuotedLabelValue(out, name);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(name.size()));
}
BENCHMARK_CAPTURE(quote, ascii, std::string_view("api-gateway.tenant-42.svc.cluster.example.pem"));
BENCHMARK_CAPTURE(quote, ascii_escapes, std::string_view("weird \"name\"\\with\ttabs\x01.pem"));
BENCHMARK_CAPTURE(quote, greek_cjk_emoji,
                  std::string_view("\xce\xb5\xce\xbb\xce\xbb\xce\xac\xce\xb4\xce\xb1-\xe8\xad\x89\xe6\x9b\xb8-"
                                   "\xf0\x9f\x98\x80-\xc3\xa9t\xc3\xa9.pem"));
// The literal is split because a hex escape takes every hex digit after it: the b of bom would
// join \x8b.
BENCHMARK_CAPTURE(quote, escaped_unicode,
                  std::string_view("nbsp\xc2\xa0zwsp\xe2\x80\x8b" "bom\xef\xbb\xbf" "c1\xc2\x85pua\xf3\xb0\x80\x80.pem"));
// Stray Latin-1 bytes, an encoded surrogate, an overlong slash and a sequence cut one byte short.
BENCHMARK_CAPTURE(quote, broken_utf8, std::string_view("latin1-\xe9t\xe9-\xed\xa0\x80-\xc0\xaf-\xe2\x82.pem"));

}  // namespace
