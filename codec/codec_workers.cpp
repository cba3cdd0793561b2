#include "codec/codec_workers.h"

#include <sched.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// More threads than this only add model memory (20 MB each), never speed.
constexpr unsigned kMaxWorkers = 64;

unsigned g_limit = 0;

unsigned variable_limit() {
    const char* text = std::getenv(CODEC_WORKERS_VARIABLE);
    if (!text || !*text) return 0;
    unsigned value = 0;
    const char* end = text + std::strlen(text);
    auto [at, ec] = std::from_chars(text, end, value);
    return ec == std::errc() && at == end ? value : 0;
}

}  // namespace

unsigned usable_cpu_count() {
    // The machine's count would put several workers on each core a taskset or a cgroup
    // leaves us, each holding its own model memory.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    return std::thread::hardware_concurrency();
}

unsigned codec_worker_count() {
    unsigned limit = g_limit ? g_limit : variable_limit();
    if (limit == 0) limit = usable_cpu_count();
    if (limit == 0) limit = 1;
    return limit < kMaxWorkers ? limit : kMaxWorkers;
}

void codec_set_worker_limit(unsigned limit) {
    g_limit = limit;
}
