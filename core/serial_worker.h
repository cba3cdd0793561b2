// One background thread that runs the jobs handed to it one at a time, in the order they
// came, started when the first job comes. Jobs left waiting when the worker ends still run:
// what was handed over is never dropped.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class SerialWorker {
public:
    // What post does when max_waiting jobs wait already.
    enum class WhenFull {
        CALLER_WAITS,    // waits for room (a slow disk holds the caller back)
        CALLER_DOES_IT,  // refuses the job, so nothing it holds piles up
    };

    SerialWorker(std::size_t max_waiting, WhenFull when_full);
    // Runs every job still waiting, then ends the thread.
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    // Hands the job to the thread. False when it is not taken (no thread can be started, the
    // worker is ending, or it is full and refuses): the caller then does the work itself.
    [[nodiscard]] bool post(std::function<void()> job);
    // Waits until every job handed over so far has run.
    void drain();

private:
    void run();

    const std::size_t max_waiting_;
    const WhenFull when_full_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;  // a job done: room in the queue, or all done
    std::deque<std::function<void()>> waiting_;
    bool busy_ = false;
    bool stop_ = false;
    std::thread thread_;
};
