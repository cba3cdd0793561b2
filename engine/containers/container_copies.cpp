// Copies of small store files into the further containers of their store, written on one
// background thread: the engine's thread goes on with the next request meanwhile, and only
// waits for them before the files are flushed and put in place.
#include "core/error_codes.h"
#include "core/last_error.h"
#include "core/worker_thread.h"
#include "engine/containers/container_handler.h"
#include "engine/containers/dir_container_handler.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// Copies waiting at most: a slow disk holds the engine back instead of filling the memory.
constexpr std::size_t MAX_WAITING = 256;

struct Copy {
    ContainerHandler::FailedCopy job;
    DirContainerHandler::StoreModes modes;
};

class Copier {
public:
    ~Copier() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    // False when no thread can be started: the caller writes the copy itself.
    bool start(Copy copy) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (stop_ || !start_worker(thread_, [this] { run(); })) return false;
        done_.wait(lock, [&] { return waiting_.size() < MAX_WAITING; });
        waiting_.push_back(std::move(copy));
        wake_.notify_one();
        return true;
    }

    std::vector<ContainerHandler::FailedCopy> finish() {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return waiting_.empty() && !busy_; });
        std::vector<ContainerHandler::FailedCopy> failed;
        failed.swap(failed_);
        return failed;
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || !waiting_.empty(); });
            if (waiting_.empty()) return;  // stopping, and nothing left
            Copy copy = std::move(waiting_.front());
            waiting_.pop_front();
            busy_ = true;
            lock.unlock();
            const int failed = DirContainerHandler::write_copy(copy.job.folder, copy.job.name, copy.job.bytes,
                                                               copy.job.modified, copy.modes);
            copy.job.code = failed ? last_error_or(ERR_WRITE) : 0;
            lock.lock();
            busy_ = false;
            if (failed) failed_.push_back(std::move(copy.job));
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;  // a copy done: room in the queue, or all done
    std::deque<Copy> waiting_;
    std::vector<ContainerHandler::FailedCopy> failed_;
    bool busy_ = false;
    bool stop_ = false;
    std::thread thread_;
};

Copier& copier() {
    static Copier instance;
    return instance;
}

}  // namespace

namespace ContainerHandler {

int start_copy(xml& doc, unsigned short cursor, const std::string& temp_name, std::string bytes,
               uint64_t modified) {
    std::string folder;
    if (directory_folder(doc, cursor, temp_name, folder)) return 1;
    Copy copy{FailedCopy{folder, temp_name, std::move(bytes), modified, 0},
              DirContainerHandler::store_modes(folder)};
    return copier().start(std::move(copy)) ? 0 : 1;
}

std::vector<FailedCopy> finish_copies() {
    return copier().finish();
}

}  // namespace ContainerHandler
