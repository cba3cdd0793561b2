// The memory budget the codec's workers share: what it admits, that it never deadlocks,
// where its limit comes from, and a PPMd coder that takes its runs' memory from it.
#include "codec/memory_budget.h"
#include "codec/ppmd.h"
#include "tests/codec/ppmd_test_data.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <random>
#include <thread>
#include <vector>

namespace {

using ppmdtest::Bytes;

// Starts body on a thread; after a pause, whether it finished (it should be waiting).
struct Waiter {
    std::atomic<bool> done{false};
    std::thread thread;
    explicit Waiter(std::function<void()> body)
        : thread([this, body = std::move(body)] {
              body();
              done = true;
          }) {}
    bool finished_after_a_pause() {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return done;
    }
    void join() { thread.join(); }
};

// A request that does not fit waits for a release; any request, even one larger than the
// limit, goes through while nothing is held, so a single worker never stalls.
TEST(MemoryBudget, AdmitsWhatFitsAndAnythingWhileNothingIsHeld) {
    MemoryBudget budget(10);
    budget.acquire(6);
    budget.acquire(4);
    EXPECT_EQ(budget.held(), 10u);
    Waiter one_more([&] { budget.acquire(1); });
    EXPECT_FALSE(one_more.finished_after_a_pause());
    budget.release(4);
    one_more.join();
    EXPECT_EQ(budget.held(), 7u);
    budget.release(6);
    budget.release(1);
    EXPECT_EQ(budget.held(), 0u);

    budget.acquire(25);  // alone: admitted over the limit
    Waiter small([&] { budget.acquire(1); });
    EXPECT_FALSE(small.finished_after_a_pause());
    budget.release(25);
    small.join();
    budget.release(1);
    EXPECT_EQ(budget.held(), 0u);
    EXPECT_EQ(budget.peak(), 25u);
    budget.reset_peak();
    EXPECT_EQ(budget.peak(), 0u);
}

TEST(MemoryBudget, ManyWorkersTogetherNeverHoldMoreThanTheLimit) {
    constexpr uint64_t kLimit = 100;
    MemoryBudget budget(kLimit);
    std::atomic<uint64_t> together{0}, most{0};
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < 8; ++w)
        workers.emplace_back([&, w] {
            std::mt19937 random(w);
            for (int i = 0; i < 300; ++i) {
                const uint64_t share = 1 + random() % kLimit;
                budget.acquire(share);
                const uint64_t now = together += share;
                for (uint64_t seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
                }
                std::this_thread::yield();
                together -= share;
                budget.release(share);
            }
        });
    for (std::thread& t : workers) t.join();
    EXPECT_LE(most.load(), kLimit);
    EXPECT_LE(budget.peak(), kLimit);
    EXPECT_GT(budget.peak(), 0u);
    EXPECT_EQ(budget.held(), 0u);
}

// A setting limits extraction and builds alike; without one, extraction keeps its small
// default and builds get a part of the machine's memory.
TEST(MemoryBudget, LimitComesFromTheProgramThenTheVariableThenTheDefault) {
    const uint64_t machine =
        codec_build_memory_default(uint64_t(sysconf(_SC_PHYS_PAGES)) * uint64_t(sysconf(_SC_PAGESIZE)));
    const struct {
        const char* variable;  // null: unset
        uint64_t program;
        uint64_t expected;        // extraction's
        uint64_t expected_build;  // builds'
    } cases[] = {
        {nullptr, 0, CODEC_MEMORY_DEFAULT, machine},
        {"48", 0, uint64_t(48) << 20, uint64_t(48) << 20},
        {"0", 0, CODEC_MEMORY_DEFAULT, machine},
        {"48M", 0, CODEC_MEMORY_DEFAULT, machine},
        {"", 0, CODEC_MEMORY_DEFAULT, machine},
        {"99999999999999999999", 0, CODEC_MEMORY_DEFAULT, machine},
        {"48", 5000, 5000, 5000},
        {nullptr, 5000, 5000, 5000},
    };
    for (const auto& c : cases) {
        if (c.variable)
            setenv(CODEC_MEMORY_VARIABLE, c.variable, 1);
        else
            unsetenv(CODEC_MEMORY_VARIABLE);
        codec_set_memory_limit(c.program);
        EXPECT_EQ(codec_memory_limit(), c.expected)
            << (c.variable ? c.variable : "unset") << " " << c.program;
        EXPECT_EQ(codec_build_memory_limit(), c.expected_build)
            << (c.variable ? c.variable : "unset") << " " << c.program;
    }
    unsetenv(CODEC_MEMORY_VARIABLE);
    codec_set_memory_limit(0);

    // The builds' default: a thirty-second of the machine's memory, never below the
    // extraction's default (also when the size is unknown), never above the ceiling.
    constexpr uint64_t MB = uint64_t(1) << 20;
    const struct {
        uint64_t physical, expected;
    } machines[] = {
        {0, CODEC_MEMORY_DEFAULT},
        {512 * MB, CODEC_MEMORY_DEFAULT},
        {2048 * MB, 64 * MB},
        {4096 * MB, 128 * MB},
        {8192 * MB, CODEC_BUILD_MEMORY_CEILING},
        {uint64_t(1) << 40, CODEC_BUILD_MEMORY_CEILING},
    };
    for (const auto& m : machines)
        EXPECT_EQ(codec_build_memory_default(m.physical), m.expected) << m.physical / MB << " MB";
}

Bytes encode_with(PpmdCoder& coder, const Bytes& input) {
    EXPECT_TRUE(coder.start_model(16, 20));
    Bytes stream;
    size_t pos = 0;
    EXPECT_EQ(
        coder.encode(ppmdtest::chunk_reader(input, 4096, &pos), ppmdtest::appender(&stream), input.size()),
        0);
    return stream;
}

// A coder sharing a budget waits for its run's share and keeps it between runs, with its
// model's pages, until a request that does not fit takes it back; after that its pages are
// gone and it codes exactly as a fresh coder does.
TEST(MemoryBudget, ACoderTakesItsRunsFromTheBudget) {
    const Bytes long_text = ppmdtest::varied_text(600000, 1);  // a share of the whole model
    const Bytes short_text = ppmdtest::varied_text(5000, 2);
    const uint64_t short_share = PpmdCoder::run_share(short_text.size(), 20u << 20);
    EXPECT_EQ(PpmdCoder::run_share(0, 20u << 20), 64u * 1024);
    EXPECT_EQ(PpmdCoder::run_share(long_text.size(), 20u << 20), 20u << 20);
    EXPECT_EQ(PpmdCoder::run_share(uint64_t(1) << 40, 20u << 20), 20u << 20);

    PpmdCoder fresh_long, fresh_short;
    const Bytes expected_long = encode_with(fresh_long, long_text);
    const Bytes expected_short = encode_with(fresh_short, short_text);

    MemoryBudget budget(uint64_t(24) << 20);
    {
        PpmdCoder coder;
        coder.share_budget(&budget);
        EXPECT_EQ(encode_with(coder, long_text), expected_long);
        EXPECT_EQ(budget.held(), 20u << 20);  // kept for the next run
        EXPECT_EQ(budget.peak(), 20u << 20);
        EXPECT_EQ(encode_with(coder, short_text), expected_short);  // within the kept share
        EXPECT_EQ(budget.held(), 20u << 20);

        // Another worker's request takes the kept share back at once, without waiting.
        budget.acquire(uint64_t(24) << 20);
        EXPECT_EQ(budget.held(), uint64_t(24) << 20);
        Bytes waited;
        Waiter run([&] { waited = encode_with(coder, short_text); });
        EXPECT_FALSE(run.finished_after_a_pause());
        budget.release(uint64_t(24) << 20);
        run.join();
        EXPECT_EQ(waited, expected_short);
        EXPECT_EQ(budget.held(), short_share);
        EXPECT_EQ(encode_with(coder, long_text), expected_long);
    }
    EXPECT_EQ(budget.held(), 0u);  // a coder gone gives its share back
}

// Workers of a long run: each keeps its coders' shares from member to member while members
// of every size come and go on a budget that holds one whole model and a bit. Nobody waits
// for ever, every stream is the one a lone coder writes and decodes back, the budget never
// holds more than its limit, and once the coders are gone it holds nothing.
TEST(MemoryBudget, WorkersOfMixedMembersKeepAndTakeBackShares) {
    const Bytes members[] = {
        {},
        ppmdtest::varied_text(300, 4),
        ppmdtest::random_bytes(5000, 5),
        ppmdtest::varied_text(40000, 6),
        ppmdtest::random_bytes(90000, 7),
        ppmdtest::varied_text(450000, 8),  // a share of the whole model
    };
    std::vector<Bytes> expected;
    for (const Bytes& m : members) {
        PpmdCoder alone;
        expected.push_back(encode_with(alone, m));
    }
    constexpr uint64_t kLimit = uint64_t(22) << 20;
    MemoryBudget budget(kLimit);
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < 4; ++w)
        workers.emplace_back([&, w] {
            // An encoder and a decoder on one thread: one's kept share must not stall the other.
            PpmdCoder encoder, decoder;
            encoder.share_budget(&budget);
            decoder.share_budget(&budget);
            std::mt19937 random(w);
            for (int i = 0; i < 8; ++i) {
                const size_t k = random() % std::size(members);
                const Bytes stream = encode_with(encoder, members[k]);
                if (stream != expected[k]) ++wrong;
                if (!decoder.start_model(16, 20)) ++wrong;
                Bytes back;
                size_t pos = 0;
                if (decoder.decode(ppmdtest::chunk_reader(stream, 4096, &pos), ppmdtest::appender(&back),
                                   members[k].size()) != 0 ||
                    back != members[k])
                    ++wrong;
            }
        });
    for (std::thread& t : workers) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_LE(budget.peak(), kLimit);
    EXPECT_EQ(budget.held(), 0u);
}

// The process's resident memory, from the kernel's count of its pages.
uint64_t resident_bytes() {
    unsigned long size = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    if (std::fscanf(f, "%lu %lu", &size, &resident) != 2) resident = 0;
    std::fclose(f);
    return uint64_t(resident) * uint64_t(sysconf(_SC_PAGESIZE));
}

// A coder whose next member needs more than the share it kept gives that share back before
// it waits for the larger one: the pages it stood for go with it, or a worker waiting would
// hold memory the budget no longer counts. While there is room the share just grows.
TEST(MemoryBudget, ACoderWaitingForALargerShareHoldsNoUncountedPages) {
    constexpr uint64_t MB = uint64_t(1) << 20, kLimit = 24 * MB;
    const Bytes medium = ppmdtest::varied_text(350000, 9);
    const Bytes long_text = ppmdtest::varied_text(600000, 1);
    PpmdCoder fresh;
    const Bytes expected_long = encode_with(fresh, long_text);
    MemoryBudget budget(kLimit);
    PpmdCoder coder;
    coder.share_budget(&budget);

    (void)encode_with(coder, medium);
    const uint64_t kept = PpmdCoder::run_share(medium.size(), 20 * MB);
    ASSERT_LT(kept, 20 * MB);
    ASSERT_EQ(budget.held(), kept);
    budget.acquire(kLimit - kept);  // fits beside the kept share, which stays
    const uint64_t with_pages = resident_bytes();
    Bytes waited;
    Waiter run([&] { waited = encode_with(coder, long_text); });
    EXPECT_FALSE(run.finished_after_a_pause());
    const uint64_t while_waiting = resident_bytes();
    EXPECT_GT(with_pages, while_waiting + 3 * MB) << with_pages / MB << " MB, then " << while_waiting / MB;
    budget.release(kLimit - kept);
    run.join();
    EXPECT_EQ(waited, expected_long);
    EXPECT_EQ(budget.held(), 20 * MB);
    EXPECT_LE(budget.peak(), kLimit);

    // Growing: in place while it fits (alone, anything fits), never by waiting.
    MemoryBudget small(10);
    small.acquire(4);
    EXPECT_TRUE(small.grow(4, 9));
    EXPECT_EQ(small.held(), 9u);
    small.acquire(1);
    EXPECT_FALSE(small.grow(9, 10));
    EXPECT_EQ(small.held(), 10u);
    small.release(1);
    EXPECT_TRUE(small.grow(9, 30));
    EXPECT_EQ(small.held(), 30u);
    small.release(30);
}

// What keeping the share is for: a worker's next long member does not fault the model's
// pages in again (each fault zeroes a page the last member had already made).
TEST(MemoryBudget, ACodersNextRunFindsItsPagesStillThere) {
    const Bytes text = ppmdtest::varied_text(400000, 3);
    MemoryBudget budget(uint64_t(64) << 20);
    PpmdCoder coder;
    coder.share_budget(&budget);
    auto faults_of_a_run = [&] {
        rusage before{}, after{};
        getrusage(RUSAGE_THREAD, &before);
        (void)encode_with(coder, text);
        getrusage(RUSAGE_THREAD, &after);
        return after.ru_minflt - before.ru_minflt;
    };
    const long first = faults_of_a_run();
    const long second = faults_of_a_run();
    EXPECT_GT(first, 1000);  // a few megabytes of model
    EXPECT_LT(second, first / 10);
}

}  // namespace
