#include "codec/member_pool.h"

#include "codec/compressed_file.h"
#include "codec/ppmd.h"
#include "core/last_error.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cstdlib>

struct MemberPool::Member {
    std::vector<MemberEvent> events;  // under the pool's lock
    size_t sent = 0;                  // events handed to the calling thread
    bool done = false;
    int code = 0;
    int fd = -1;
    uint64_t length = 0;
    std::atomic<bool> stop_method{false};
};

namespace {

// How many members the workers may run ahead of the one the calling thread is appending:
// enough that a large member or a calling thread slow to be scheduled does not leave the
// workers idle, few enough to bound the temporary files and the descriptors they hold open.
constexpr size_t kWindowPerWorker = 32;
constexpr size_t kMaxWindow = 256;
// Members below this size are compressed into memory: at most the window of them at once.
constexpr uint64_t kInMemoryBelow = 256 * 1024;

}  // namespace

int make_unnamed_temp_file(const std::string& folder, bool in_memory) {
    int fd = in_memory ? ::memfd_create("cofferette-member", MFD_CLOEXEC) : -1;
    if (fd >= 0) return fd;
    fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // File systems without unnamed files: a named one, unlinked at once.
    std::string name = folder + "/member-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        set_last_error(ERR_CREATE);
        return -1;
    }
    ::unlink(name.c_str());
    return fd;
}

MemberPool::MemberPool(std::vector<MemberJob> jobs, int method, unsigned workers,
                       const std::string& temp_folder)
    : jobs_(std::move(jobs)), method_(method), temp_folder_(temp_folder) {
    members_.reserve(jobs_.size());
    for (size_t i = 0; i < jobs_.size(); ++i) members_.push_back(std::make_unique<Member>());
    if (workers == 0) workers = 1;
    window_ = std::min<size_t>(workers * kWindowPerWorker, kMaxWindow);
    threads_.reserve(workers);
    for (unsigned w = 0; w < workers; ++w) threads_.emplace_back([this] { work(); });
}

MemberPool::~MemberPool() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    window_moved_.notify_all();
    for (std::thread& t : threads_) t.join();
    for (auto& m : members_) {
        if (m->fd >= 0) ::close(m->fd);
        m->fd = -1;
    }
}

void MemberPool::work() {
    for (;;) {
        size_t i;
        {
            std::unique_lock<std::mutex> guard(lock_);
            window_moved_.wait(guard, [this] {
                return stopping_ || next_job_ >= jobs_.size() || next_job_ < released_ + window_;
            });
            if (stopping_ || next_job_ >= jobs_.size()) return;
            i = next_job_++;
        }
        compress(i);
    }
}

void MemberPool::compress(size_t i) {
    Member& m = *members_[i];
    // One coder per thread, kept from member to member: its model memory is allocated once.
    thread_local PpmdCoder coder;
    ProgressSink record = [this, &m](uint32_t event, const char16_t* text, int64_t value) {
        MemberEvent e;
        e.event = event;
        e.has_text = text != nullptr;
        if (text) e.text = text;
        e.value = value;
        bool go_on;
        {
            std::lock_guard<std::mutex> guard(lock_);
            m.events.push_back(std::move(e));
            go_on = !stopping_;
        }
        member_changed_.notify_all();
        // A member whose method pass the user refused is redone by the calling thread;
        // this attempt ends as soon as it can.
        return go_on && !m.stop_method.load(std::memory_order_relaxed);
    };
    int code = 0;
    uint64_t length = 0;
    int fd = make_unnamed_temp_file(temp_folder_, jobs_[i].size < kInMemoryBelow);
    if (fd < 0) {
        code = get_last_error();
    } else if (compress_member_to_handle(jobs_[i].source, fd, jobs_[i].name, record, method_, coder, false)) {
        code = get_last_error();
    } else {
        off_t end = ::lseek(fd, 0, SEEK_CUR);
        if (end < 0) code = ERR_SEEK;
        length = end < 0 ? 0 : static_cast<uint64_t>(end);
    }
    if (code == 0 && ::lseek(fd, 0, SEEK_SET) != 0) code = ERR_SEEK;
    if (code != 0 && fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        m.done = true;
        m.code = code;
        m.fd = fd;
        m.length = length;
    }
    member_changed_.notify_all();
}

bool MemberPool::next_event(size_t i, MemberEvent& out) {
    Member& m = *members_[i];
    std::unique_lock<std::mutex> guard(lock_);
    member_changed_.wait(guard, [&m] { return m.sent < m.events.size() || m.done; });
    if (m.sent < m.events.size()) {
        out = std::move(m.events[m.sent++]);
        return true;
    }
    return false;
}

int MemberPool::result(size_t i, int& fd, uint64_t& length) {
    Member& m = *members_[i];
    std::unique_lock<std::mutex> guard(lock_);
    member_changed_.wait(guard, [&m] { return m.done; });
    fd = m.fd;
    length = m.length;
    if (m.code != 0) return fail(m.code);
    return 0;
}

void MemberPool::stop_method(size_t i) {
    members_[i]->stop_method.store(true, std::memory_order_relaxed);
}

void MemberPool::release(size_t i) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        Member& m = *members_[i];
        if (m.fd >= 0) ::close(m.fd);
        m.fd = -1;
        m.events.clear();
        m.events.shrink_to_fit();
        if (released_ < i + 1) released_ = i + 1;
    }
    window_moved_.notify_all();
}
