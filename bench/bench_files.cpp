/*
 * Helpers shared by the benchmarks: a private folder made with mkdtemp, a generated tree that
 * mixes repetitive text with pseudo-random bytes, a temporary text file that is unlinked when its
 * object is destroyed, and a loop that runs a shell command once per iteration.
 */
#include "bench/bench_files.h"

#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

std::string make_bench_folder() {
    const char* base = std::getenv("TMPDIR");
    // When TMPDIR is unset or empty the base is /tmp. mkdtemp replaces the XXXXXX in place, so on
    // success the pattern itself is the folder's name.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/cofferette-bench-XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

namespace {

void write_bytes(const std::filesystem::path& p, size_t n, bool text, uint32_t seed, const char* words) {
    const size_t length = std::strlen(words);
    std::string data(n, '\0');
    // Setting the low bit keeps the xorshift state nonzero; a state of zero would stay zero on
    // every step.
    uint32_t x = seed | 1;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        // Text bytes step through `words`, shifted by the state's top four bits (0 to 15). Binary
        // bytes take the state's top byte.
        data[i] = text ? words[(i + (x >> 28)) % length] : static_cast<char>(x >> 24);
    }
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(data.data(), static_cast<std::streamsize>(n));
}

}  // namespace

uint64_t write_mixed_tree(const std::string& folder, uint64_t total, const char* words,
                          const char* binary_extension) {
    uint64_t bytes = 0;
    for (uint32_t i = 0; bytes < total; ++i) {
        // Each file is (i % 5 + 1) MB, capped at what remains. For a total of 3.5 MB this gives
        // files of 1 MB, 2 MB and 0.5 MB, so the bytes written equal the total exactly. A total of
        // 0 writes nothing.
        const size_t n = std::min<uint64_t>(total - bytes, (i % 5 + 1) * (1u << 20));
        const bool text = i % 3 != 2;
        write_bytes(folder + "/tree/d" + std::to_string(i % 7) + "/f" + std::to_string(i) +
                        (text ? ".txt" : binary_extension),
                    n, text, i + 1, words);
        bytes += n;
    }
    return bytes;
}

BenchTextFile::BenchTextFile(const std::string& text) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/cofferette-bench-XXXXXX";
    // If mkstemp fails, path_ stays empty and ok() is false. A short write unlinks the file and
    // also leaves path_ empty.
    const int fd = mkstemp(pattern.data());
    if (fd < 0) return;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (written)
        path_ = pattern;
    else
        ::unlink(pattern.c_str());
}

BenchTextFile::~BenchTextFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
}

void run_command_per_iteration(benchmark::State& state, const std::string& command, const char* failure) {
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError(failure);
}
