// SHA-1 and Base64 throughput on a 256 MB buffer. Run scripts next to it
// (bench/sha1_vs_openssl.sh) to put the figure beside `openssl dgst -sha1` on the same data.
#include "core/base64.h"
#include "core/sha1.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace {

// Built once on first call and shared by every benchmark here: 256 << 20 = 268,435,456 bytes,
// filled from a fixed seed so each run hashes the same data.
const std::string& buffer() {
    static const std::string data = [] {
        std::string d(256u << 20, '\0');
        std::mt19937_64 rng(42);
        // The size is a multiple of 8, so these 8-byte steps write every byte.
        for (size_t i = 0; i + 8 <= d.size(); i += 8) {
            uint64_t v = rng();
            d.replace(i, 8, reinterpret_cast<const char*>(&v), 8);
        }
        return d;
    }();
    return data;
}

void BM_Sha1(benchmark::State& state, bool portable) {
    // Sets which SHA-1 path is used before timing; the closing call puts it back to false so later
    // benchmarks are unaffected.
    sha1_select_portable(portable);
    const std::string& data = buffer();
    for (auto _ : state) benchmark::DoNotOptimize(sha1_digest(data));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
    // The label is asked for after the selection.
    state.SetLabel(sha1_uses_cpu_extensions() ? "SHA extensions" : "portable");
    sha1_select_portable(false);
}

void BM_Base64Encode(benchmark::State& state) {
    // The first 32 MiB, copied once outside the timed loop.
    const std::string data = buffer().substr(0, 32u << 20);
    for (auto _ : state) benchmark::DoNotOptimize(base64_encode(data));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

void BM_Base64Decode(benchmark::State& state) {
    // Encoded before the loop so only decoding is timed; bytes counted are the text's, 44,739,244
    // characters for 33,554,432 input bytes.
    const std::string text = base64_encode(buffer().substr(0, 32u << 20));
    std::string out;
    for (auto _ : state) benchmark::DoNotOptimize(base64_decode(text, out));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

}  // namespace

// Each SHA-1 variant runs for at least 2 seconds.
BENCHMARK_CAPTURE(BM_Sha1, best, false)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_Sha1, portable, true)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Base64Encode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Decode)->Unit(benchmark::kMillisecond);
