/*
 * Runs posted jobs on one thread in arrival order. mutex_ guards the queue, busy_ and stop_. wake_
 * tells run of new work or stopping, and done_ tells post and drain that a job finished.
 */
#include "core/serial_worker.h"

#include "core/worker_thread.h"

#include <utility>

SerialWorker::SerialWorker(std::size_t max_waiting, WhenFull when_full)
    : max_waiting_(max_waiting), when_full_(when_full) {}

SerialWorker::~SerialWorker() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool SerialWorker::post(std::function<void()> job) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (stop_) return false;
    if (waiting_.size() >= max_waiting_) {
        if (when_full_ == WhenFull::CALLER_DOES_IT) return false;
        // run notifies done_ after each job, which frees room here.
        done_.wait(lock, [&] { return waiting_.size() < max_waiting_; });
    }
    if (!start_worker(thread_, [this] { run(); })) return false;
    waiting_.push_back(std::move(job));
    wake_.notify_one();
    return true;
}

void SerialWorker::drain() {
    std::unique_lock<std::mutex> lock(mutex_);
    // busy_ matters because the queue is already empty while the last job still runs.
    done_.wait(lock, [&] { return waiting_.empty() && !busy_; });
}

void SerialWorker::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || !waiting_.empty(); });
        // With stop_ set, the wait still returns while jobs are queued, so they all run before the
        // thread ends.
        if (waiting_.empty()) return;  // ending, and nothing left
        std::function<void()> job = std::move(waiting_.front());
        waiting_.pop_front();
        busy_ = true;
        lock.unlock();
        job();
        job = nullptr;  // what the job holds goes before it counts as done
        lock.lock();
        busy_ = false;
        done_.notify_all();
    }
}
