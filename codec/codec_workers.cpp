#include "codec/codec_workers.h"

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

unsigned codec_worker_count() {
    unsigned limit = g_limit ? g_limit : variable_limit();
    if (limit == 0) limit = std::thread::hardware_concurrency();
    if (limit == 0) limit = 1;
    return limit < kMaxWorkers ? limit : kMaxWorkers;
}

void codec_set_worker_limit(unsigned limit) {
    g_limit = limit;
}
