#include "codec/memory_budget.h"

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<uint64_t> g_limit{0};

uint64_t variable_limit() {
    const char* text = std::getenv(CODEC_MEMORY_VARIABLE);
    if (!text || !*text) return 0;
    uint64_t megabytes = 0;
    const char* end = text + std::strlen(text);
    auto [at, ec] = std::from_chars(text, end, megabytes);
    if (ec != std::errc() || at != end || megabytes > (uint64_t(1) << 20)) return 0;
    return megabytes << 20;
}

// The limit set by the program or the variable, 0 without either.
uint64_t set_limit() {
    const uint64_t limit = g_limit.load(std::memory_order_relaxed);
    return limit ? limit : variable_limit();
}

uint64_t physical_memory() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), page_size = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return 0;
    return uint64_t(pages) * uint64_t(page_size);
}

}  // namespace

uint64_t codec_memory_limit() {
    const uint64_t limit = set_limit();
    return limit ? limit : CODEC_MEMORY_DEFAULT;
}

uint64_t codec_build_memory_default(uint64_t physical) {
    return std::clamp(physical / CODEC_BUILD_MEMORY_FRACTION, CODEC_MEMORY_DEFAULT,
                      CODEC_BUILD_MEMORY_CEILING);
}

uint64_t codec_build_memory_limit() {
    const uint64_t limit = set_limit();
    if (limit) return limit;
    // The machine's memory does not change while the program runs.
    static const uint64_t machine_default = codec_build_memory_default(physical_memory());
    return machine_default;
}

void codec_set_memory_limit(uint64_t bytes) {
    g_limit.store(bytes, std::memory_order_relaxed);
}

MemoryBudget& codec_memory_budget() {
    static MemoryBudget budget(&codec_memory_limit);
    return budget;
}

MemoryBudget& codec_build_memory_budget() {
    static MemoryBudget budget(&codec_build_memory_limit);
    return budget;
}

uint64_t MemoryBudget::limit() const {
    return fixed_limit_ ? fixed_limit_ : limit_source_();
}

// Under the lock: whether `bytes` fit beside what is held, once the shares idle keepers
// kept have been taken back if need be (their memory is freed, not waited for).
bool MemoryBudget::make_room(uint64_t bytes, uint64_t limit) {
    for (;;) {
        if (held_ == 0 || (held_ <= limit && bytes <= limit - held_)) return true;
        if (kept_.empty()) return false;
        const auto [keeper, kept] = kept_.back();
        kept_.pop_back();
        keeper->give_up();
        held_ = kept < held_ ? held_ - kept : 0;
    }
}

void MemoryBudget::acquire(uint64_t bytes) {
    if (bytes == 0) return;
    std::unique_lock<std::mutex> guard(lock_);
    // Read once: a limit changed meanwhile applies from the next request.
    const uint64_t limit = this->limit();
    while (!make_room(bytes, limit)) freed_.wait(guard);
    held_ += bytes;
    if (held_ > peak_) peak_ = held_;
}

bool MemoryBudget::grow(uint64_t from, uint64_t to) {
    std::lock_guard<std::mutex> guard(lock_);
    const uint64_t limit = this->limit();
    // Measured as if `from` were given back, but nobody can take it meanwhile.
    held_ = from < held_ ? held_ - from : 0;
    const bool room = make_room(to, limit);
    held_ += room ? to : from;
    if (held_ > peak_) peak_ = held_;
    return room;
}

void MemoryBudget::release(uint64_t bytes) {
    if (bytes == 0) return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        held_ = bytes < held_ ? held_ - bytes : 0;
    }
    freed_.notify_all();
}

void MemoryBudget::keep(MemoryKeeper* keeper, uint64_t bytes) {
    if (bytes == 0) return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        kept_.emplace_back(keeper, bytes);
    }
    // A request waiting for room may take it back now.
    freed_.notify_all();
}

uint64_t MemoryBudget::resume(MemoryKeeper* keeper) {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if (it->first != keeper) continue;
        const uint64_t bytes = it->second;
        kept_.erase(it);
        return bytes;
    }
    return 0;
}

uint64_t MemoryBudget::held() const {
    std::lock_guard<std::mutex> guard(lock_);
    return held_;
}

uint64_t MemoryBudget::peak() const {
    std::lock_guard<std::mutex> guard(lock_);
    return peak_;
}

void MemoryBudget::reset_peak() {
    std::lock_guard<std::mutex> guard(lock_);
    peak_ = held_;
}
