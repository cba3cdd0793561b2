// ECB throughput of the cipher on a 256 MB buffer, next to openssl's own figure for the
// same mode measured in the same run (`openssl speed -evp aes-256-ecb`).
#include "codec/aes.h"
#include "codec/aes_ni.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr size_t BUFFER_BYTES = 256u << 20;
const char* const KEY = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";

std::vector<uint8_t>& buffer() {
    static std::vector<uint8_t> data(BUFFER_BYTES, 0x5a);
    return data;
}

void run_ecb(int direction, size_t bytes) {
    AesKey key;
    AesMode mode;
    uint8_t* data = buffer().data();
    const int result =
        aes_make_key(&key, direction, 256, KEY) ||
        (direction == AES_ENCRYPT ? aes_block_encrypt(&mode, &key, data, int64_t(bytes) * 8, data)
                                  : aes_block_decrypt(&mode, &key, data, int64_t(bytes) * 8, data));
    benchmark::DoNotOptimize(result);
    benchmark::DoNotOptimize(data[0]);
}

void ecb(benchmark::State& state, int direction, bool instructions) {
    if (instructions && !aes_ni_available()) {
        state.SkipWithError("no AES instructions");
        return;
    }
    aes_ni_enable(instructions);
    buffer();  // allocated and filled outside the timed loop
    // The table cipher is slow enough that a smaller slice gives the same figure.
    const size_t bytes = instructions ? BUFFER_BYTES : BUFFER_BYTES / 16;
    for (auto _ : state) run_ecb(direction, bytes);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    aes_ni_enable(true);
}

// Bytes per second that openssl reports for one direction, or 0 when it cannot run.
double openssl_speed(bool decrypt) {
    const std::string command = std::string("openssl speed ") + (decrypt ? "-decrypt " : "") +
                                "-evp aes-256-ecb -bytes 1048576 -seconds 2 -mr 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return 0;
    char line[256];
    double speed = 0;
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        if (text.rfind("+F:", 0) == 0) speed = std::atof(text.substr(text.rfind(':') + 1).c_str());
    }
    pclose(pipe);
    return speed;
}

// One pass over the whole buffer with our cipher, then openssl's figure, as a ratio.
void against_openssl(benchmark::State& state, int direction) {
    double ours = 0;
    buffer();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        run_ecb(direction, BUFFER_BYTES);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        ours = double(BUFFER_BYTES) / took.count();
    }
    const double reference = openssl_speed(direction == AES_DECRYPT);
    state.counters["ours_GBps"] = ours / 1e9;
    state.counters["openssl_GBps"] = reference / 1e9;
    state.counters["ratio"] = reference > 0 ? ours / reference : 0;
}

BENCHMARK_CAPTURE(ecb, encrypt_instructions, AES_ENCRYPT, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ecb, decrypt_instructions, AES_DECRYPT, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ecb, encrypt_tables, AES_ENCRYPT, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ecb, decrypt_tables, AES_DECRYPT, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(against_openssl, encrypt, AES_ENCRYPT)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(against_openssl, decrypt, AES_DECRYPT)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
