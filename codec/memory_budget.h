// The memory the codec's worker threads may hold at once in their PPMd models. A worker
// waits for its share before its model grows; a worker asking while nothing is held always
// gets its share, so no pool ever stalls.
// Two budgets: one shared by every extraction's workers, kept small (a restore should need
// about what one model needs, whatever the worker count), and one shared by every build's
// workers (a pack build, a backup run's builds and the member pools they start), which
// grows with the machine's memory, so that big members are compressed side by side.
// A setting, as the worker count is: COFFERETTE_CODEC_MEMORY (megabytes, a positive number)
// sets both limits, a limit set by the program overrides that.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

constexpr const char* CODEC_MEMORY_VARIABLE = "COFFERETTE_CODEC_MEMORY";
// Extraction without a setting: one model of a pack (20 MB) and room for the small
// members' beside it.
constexpr uint64_t CODEC_MEMORY_DEFAULT = uint64_t(24) << 20;
// Builds without a setting: this part of the machine's memory, no less than the
// extraction's limit and no more than the ceiling (room for twelve models of 20 MB, more
// than the cores of most machines keep busy).
constexpr uint64_t CODEC_BUILD_MEMORY_FRACTION = 32;
constexpr uint64_t CODEC_BUILD_MEMORY_CEILING = uint64_t(256) << 20;

// A holder that keeps its share, and the memory it stands for, between its uses. Another
// holder's request that does not fit takes such a share back: give_up, called under the
// budget's lock while the keeper is idle, frees the memory.
class MemoryKeeper {
public:
    virtual void give_up() = 0;

protected:
    ~MemoryKeeper() = default;
};

class MemoryBudget {
public:
    // Takes its limit from `limit` at each request.
    explicit MemoryBudget(uint64_t (*limit)()) : limit_source_(limit) {}
    // A fixed limit (tests).
    explicit MemoryBudget(uint64_t limit) : fixed_limit_(limit) {}
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // Waits until `bytes` more fit under the limit, or until nothing is held.
    void acquire(uint64_t bytes);
    // Gives back what acquire took.
    void release(uint64_t bytes);
    // Turns a held `from` into `to` when that fits now, without waiting; false leaves
    // `from` held.
    [[nodiscard]] bool grow(uint64_t from, uint64_t to);
    // Instead of releasing them, keeps `bytes` held for an idle keeper, until it resumes them
    // or a request that does not fit takes them back.
    void keep(MemoryKeeper* keeper, uint64_t bytes);
    // The keeper's kept share, held for it again: 0 when it was taken back meanwhile.
    uint64_t resume(MemoryKeeper* keeper);
    // What is held now, and the most held at once since the budget was made or since
    // reset_peak (which starts the measure again from what is held now).
    uint64_t held() const;
    uint64_t peak() const;
    void reset_peak();

private:
    uint64_t limit() const;
    bool make_room(uint64_t bytes, uint64_t limit);

    uint64_t (*const limit_source_)() = nullptr;
    const uint64_t fixed_limit_ = 0;
    mutable std::mutex lock_;
    std::condition_variable freed_;
    uint64_t held_ = 0;
    uint64_t peak_ = 0;
    std::vector<std::pair<MemoryKeeper*, uint64_t>> kept_;  // part of held_
};

// The process's budgets: the one the workers of every extraction share, and the one the
// workers of every build share.
MemoryBudget& codec_memory_budget();
MemoryBudget& codec_build_memory_budget();

// The extraction's limit: codec_set_memory_limit's, else the variable's, else the default.
uint64_t codec_memory_limit();
// The builds' limit: codec_set_memory_limit's, else the variable's, else the default for
// the machine's memory.
uint64_t codec_build_memory_limit();
// The builds' default on a machine with `physical` bytes of memory (0: unknown).
uint64_t codec_build_memory_default(uint64_t physical);
// Sets both limits in bytes (0: back to the variable or the defaults).
void codec_set_memory_limit(uint64_t bytes);
