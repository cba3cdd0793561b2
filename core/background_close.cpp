#include "core/background_close.h"

#include "core/file_ops.h"
#include "core/worker_thread.h"

#include <fcntl.h>
#include <unistd.h>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// More than this waiting: the caller closes its own, so descriptors never run out.
constexpr std::size_t MAX_WAITING = 256;

class Closer {
public:
    ~Closer() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    void close(int fd) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // No thread: the caller closes its own.
            if (!stop_ && waiting_.size() < MAX_WAITING && start_worker(thread_, [this] { run(); })) {
                waiting_.push_back(fd);
                wake_.notify_one();
                return;
            }
        }
        ::close(fd);
    }

    void drain() {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return waiting_.empty() && !busy_; });
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || !waiting_.empty(); });
            if (waiting_.empty()) return;  // stopping, and nothing left
            const int fd = waiting_.front();
            waiting_.pop_front();
            busy_ = true;
            lock.unlock();
            ::close(fd);
            lock.lock();
            busy_ = false;
            if (waiting_.empty()) done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<int> waiting_;
    bool busy_ = false;
    bool stop_ = false;
    std::thread thread_;
};

Closer& closer() {
    static Closer instance;
    return instance;
}

}  // namespace

void close_in_background(int fd) {
    if (fd >= 0) closer().close(fd);
}

int file_delete_in_background(const std::string& path) {
    // Held open across the unlink, the file's blocks are freed by the last close.
    const int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const int rc = file_delete(path);
    close_in_background(fd);
    return rc;
}

void background_close_drain() {
    closer().drain();
}
