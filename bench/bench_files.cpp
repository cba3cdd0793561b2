#include "bench/bench_files.h"

#include <unistd.h>
#include <cstdlib>

std::string make_bench_folder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/cofferette-bench-XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

BenchTextFile::BenchTextFile(const std::string& text) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/cofferette-bench-XXXXXX";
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
