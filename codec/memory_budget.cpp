#include "codec/memory_budget.h"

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

}  // namespace

uint64_t codec_memory_limit() {
    uint64_t limit = g_limit.load(std::memory_order_relaxed);
    if (limit == 0) limit = variable_limit();
    return limit ? limit : CODEC_MEMORY_DEFAULT;
}

void codec_set_memory_limit(uint64_t bytes) {
    g_limit.store(bytes, std::memory_order_relaxed);
}

MemoryBudget& codec_memory_budget() {
    static MemoryBudget budget;
    return budget;
}

uint64_t MemoryBudget::limit() const {
    return fixed_limit_ ? fixed_limit_ : codec_memory_limit();
}

void MemoryBudget::acquire(uint64_t bytes) {
    if (bytes == 0) return;
    std::unique_lock<std::mutex> guard(lock_);
    // Read once: a limit changed meanwhile applies from the next request.
    const uint64_t limit = this->limit();
    freed_.wait(guard, [&] { return held_ == 0 || (held_ <= limit && bytes <= limit - held_); });
    held_ += bytes;
    if (held_ > peak_) peak_ = held_;
}

void MemoryBudget::release(uint64_t bytes) {
    if (bytes == 0) return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        held_ = bytes < held_ ? held_ - bytes : 0;
    }
    freed_.notify_all();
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
