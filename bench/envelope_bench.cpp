// encrypt_file and decrypt_file of a 256 MB file next to a plain copy of the same file
// flushed to the disk (`cp` + `sync`, as the envelope writer flushes before it renames),
// in the same run: the envelope should be limited by the disk, not the cipher.
#include "codec/envelope.h"

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr size_t FILE_BYTES = 256u << 20;

// A private folder with the plain file, made once and removed at exit.
const std::string& work_folder() {
    static const std::string folder = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/cofferette-bench-XXXXXX";
        const char* made = mkdtemp(pattern.data());
        const std::string path = made ? made : "";
        std::vector<char> block(1 << 20);
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131);
        std::ofstream out(path + "/plain", std::ios::binary);
        for (size_t done = 0; done < FILE_BYTES; done += block.size())
            out.write(block.data(), long(block.size()));
        std::atexit([] { std::filesystem::remove_all(work_folder()); });
        return path;
    }();
    return folder;
}

double seconds_of(int (*run)()) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int copy_plain() {
    const std::string copy = work_folder() + "/copy";
    const std::string command = "cp '" + work_folder() + "/plain' '" + copy + "' && sync '" + copy + "'";
    return std::system(command.c_str());
}

int encrypt_plain() {
    return encrypt_file(work_folder() + "/plain", work_folder() + "/sealed", "bench-pass", nullptr, nullptr,
                        nullptr);
}

int decrypt_sealed() {
    return decrypt_file(work_folder() + "/sealed", work_folder() + "/opened", "bench-pass", nullptr);
}

void envelope_against_copy(benchmark::State& state, bool decrypt) {
    work_folder();
    if (decrypt) encrypt_plain();
    double ours = 0, copy = 0;
    for (auto _ : state) {
        ours = seconds_of(decrypt ? &decrypt_sealed : &encrypt_plain);
        copy = seconds_of(&copy_plain);
    }
    state.counters["envelope_MBps"] = FILE_BYTES / ours / 1e6;
    state.counters["copy_MBps"] = FILE_BYTES / copy / 1e6;
    state.counters["ratio"] = copy / ours;
}

BENCHMARK_CAPTURE(envelope_against_copy, encrypt_file, false)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(envelope_against_copy, decrypt_file, true)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
