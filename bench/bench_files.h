// What several benchmarks need around the code they time: private folders and files under
// ${TMPDIR:-/tmp}, and reference tools run as whole processes.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>

// A new private folder "cofferette-bench-XXXXXX" under ${TMPDIR:-/tmp}; empty when none
// could be made.
std::string make_bench_folder();

// A tree of `total` bytes under folder/tree: files of 1 to 5 MB in seven folders, two in three
// of them text made of `words` (named .txt), the third incompressible (named with
// `binary_extension`, like photos and archives). The bytes written.
uint64_t write_mixed_tree(const std::string& folder, uint64_t total, const char* words,
                          const char* binary_extension);

// A temporary file holding a text, removed when it goes.
class BenchTextFile {
public:
    explicit BenchTextFile(const std::string& text);
    ~BenchTextFile();
    BenchTextFile(const BenchTextFile&) = delete;
    BenchTextFile& operator=(const BenchTextFile&) = delete;
    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Runs a shell command once per iteration; the benchmark fails with `failure` when it does.
void run_command_per_iteration(benchmark::State& state, const std::string& command, const char* failure);

// Wall seconds that run() takes, for benchmarks timed by hand.
template <typename Run>
double seconds_of(Run run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
