// The memory the codec's worker threads may hold at once in their PPMd models, shared by
// every pool of workers in the process (an extraction's, a pack build's, a backup run's and
// the member pools its builds start). A worker waits for its share before its model grows;
// a worker asking while nothing is held always gets its share, so no pool ever stalls.
// A setting, as the worker count is: COFFERETTE_CODEC_MEMORY (megabytes, a positive number)
// sets the limit, a limit set by the program overrides that.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

constexpr const char* CODEC_MEMORY_VARIABLE = "COFFERETTE_CODEC_MEMORY";
// Without a setting: one model of a pack (20 MB) and room for the small members' beside it.
constexpr uint64_t CODEC_MEMORY_DEFAULT = uint64_t(24) << 20;

class MemoryBudget {
public:
    // Takes its limit from codec_memory_limit() at each request.
    MemoryBudget() = default;
    // A fixed limit (tests).
    explicit MemoryBudget(uint64_t limit) : fixed_limit_(limit) {}
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // Waits until `bytes` more fit under the limit, or until nothing is held.
    void acquire(uint64_t bytes);
    // Gives back what acquire took.
    void release(uint64_t bytes);
    // What is held now, and the most held at once since the budget was made or since
    // reset_peak (which starts the measure again from what is held now).
    uint64_t held() const;
    uint64_t peak() const;
    void reset_peak();

private:
    uint64_t limit() const;

    const uint64_t fixed_limit_ = 0;
    mutable std::mutex lock_;
    std::condition_variable freed_;
    uint64_t held_ = 0;
    uint64_t peak_ = 0;
};

// The process's budget, which the workers of every pool share.
MemoryBudget& codec_memory_budget();

// The limit in force: codec_set_memory_limit's, else the variable's, else the default.
uint64_t codec_memory_limit();
// Sets the limit in bytes (0: back to the variable or the default).
void codec_set_memory_limit(uint64_t bytes);
