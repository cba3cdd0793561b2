// The one background thread of the serial queues (background closes, container copies):
// jobs run one at a time in the order handed over, on a thread of their own; a full queue
// refuses or holds the caller back as asked; ending the worker runs what still waits.
#include "core/serial_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

// A job that holds the worker until the test opens it.
class Gate {
public:
    std::function<void()> job() {
        return [this] {
            entered_ = true;
            opened_.wait();
        };
    }
    void wait_entered() const {
        while (!entered_) std::this_thread::yield();
    }
    void open() { open_.set_value(); }

private:
    std::atomic<bool> entered_{false};
    std::promise<void> open_;
    std::shared_future<void> opened_ = open_.get_future().share();
};

TEST(SerialWorker, RunsJobsInOrderOnOneThreadOfItsOwn) {
    SerialWorker worker(8, SerialWorker::WhenFull::CALLER_WAITS);
    std::vector<int> ran;
    std::vector<std::thread::id> threads;
    for (int i = 0; i < 500; ++i)
        ASSERT_TRUE(worker.post([&, i] {
            ran.push_back(i);
            threads.push_back(std::this_thread::get_id());
        }));
    worker.drain();
    ASSERT_EQ(ran.size(), 500u);
    for (int i = 0; i < 500; ++i) EXPECT_EQ(ran[i], i);
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    for (const std::thread::id& id : threads) EXPECT_EQ(id, threads.front());
    // Drained, it takes more.
    ASSERT_TRUE(worker.post([&] { ran.push_back(500); }));
    worker.drain();
    EXPECT_EQ(ran.size(), 501u);
}

TEST(SerialWorker, AFullQueueRefusesWhenTheCallerDoesTheWork) {
    SerialWorker worker(3, SerialWorker::WhenFull::CALLER_DOES_IT);
    Gate gate;
    std::atomic<int> ran{0};
    ASSERT_TRUE(worker.post(gate.job()));
    gate.wait_entered();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(worker.post([&] { ++ran; }));
    EXPECT_FALSE(worker.post([&] { ran += 100; }));
    gate.open();
    worker.drain();
    EXPECT_EQ(ran, 3);
    EXPECT_TRUE(worker.post([&] { ++ran; }));
    worker.drain();
    EXPECT_EQ(ran, 4);
}

TEST(SerialWorker, AFullQueueHoldsTheCallerUntilThereIsRoom) {
    SerialWorker worker(2, SerialWorker::WhenFull::CALLER_WAITS);
    Gate gate;
    std::vector<int> ran;
    ASSERT_TRUE(worker.post(gate.job()));
    gate.wait_entered();
    ASSERT_TRUE(worker.post([&] { ran.push_back(1); }));
    ASSERT_TRUE(worker.post([&] { ran.push_back(2); }));
    std::future<bool> third =
        std::async(std::launch::async, [&] { return worker.post([&] { ran.push_back(3); }); });
    EXPECT_EQ(third.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    gate.open();
    EXPECT_TRUE(third.get());
    worker.drain();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST(SerialWorker, EndingRunsTheJobsStillWaiting) {
    std::vector<int> ran;
    Gate gate;
    std::thread opener;
    {
        SerialWorker worker(16, SerialWorker::WhenFull::CALLER_WAITS);
        ASSERT_TRUE(worker.post(gate.job()));
        gate.wait_entered();
        for (int i = 0; i < 10; ++i) ASSERT_TRUE(worker.post([&, i] { ran.push_back(i); }));
        // Opened while the worker ends, with ten jobs waiting.
        opener = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            gate.open();
        });
    }
    opener.join();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

}  // namespace
