#include "codec/member_pool.h"

#include "codec/ppmd.h"
#include "core/last_error.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cstdlib>

// A member's state while it is in the window; the slot serves a later member once released.
struct MemberPool::Member {
    std::vector<MemberEvent> events;  // under the pool's lock
    size_t sent = 0;                  // events handed to the calling thread
    bool done = false;
    int code = 0;
    MemberOutcome outcome;
    std::atomic<bool> stopped{false};

    // Under the pool's lock, once the member before in this slot is released.
    void clear() {
        events.clear();
        events.shrink_to_fit();
        sent = 0;
        done = false;
        code = 0;
        outcome = MemberOutcome{};
        stopped.store(false, std::memory_order_relaxed);
    }
};

namespace {

// How many members the workers may run ahead of the one the calling thread is taking:
// enough that a large member or a calling thread slow to be scheduled does not leave the
// workers idle, few enough to bound the temporary files and the descriptors they hold open.
constexpr size_t kWindowPerWorker = 32;
constexpr size_t kMaxWindow = 256;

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

MemberPool::MemberPool(size_t count, unsigned workers, MemoryBudget& budget, MemberTask task)
    : budget_(budget), task_(std::move(task)), count_(count) {
    if (workers == 0) workers = 1;
    window_ = std::min<size_t>(workers * kWindowPerWorker, kMaxWindow);
    const size_t slots = std::max<size_t>(1, std::min(count, window_));
    slots_.reserve(slots);
    for (size_t i = 0; i < slots; ++i) slots_.push_back(std::make_unique<Member>());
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
    for (auto& m : slots_) {
        if (m->outcome.fd >= 0) ::close(m->outcome.fd);
        m->outcome.fd = -1;
    }
}

void MemberPool::work() {
    for (;;) {
        size_t i;
        {
            std::unique_lock<std::mutex> guard(lock_);
            window_moved_.wait(guard, [this] {
                return stopping_ || next_job_ >= count_ || next_job_ < released_ + window_;
            });
            if (stopping_ || next_job_ >= count_) return;
            i = next_job_++;
        }
        run(i);
    }
}

void MemberPool::run(size_t i) {
    Member& m = slot(i);
    // One coder per thread, kept from member to member: its model memory is allocated once.
    thread_local PpmdCoder coder;
    coder.share_budget(&budget_);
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
        // A member the user stopped ends as soon as it can.
        return go_on && !m.stopped.load(std::memory_order_relaxed);
    };
    MemberOutcome outcome;
    const int code = task_(i, record, coder, outcome) ? get_last_error() : 0;
    if (code != 0 && outcome.fd >= 0) {
        ::close(outcome.fd);
        outcome.fd = -1;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        m.done = true;
        m.code = code;
        m.outcome = outcome;
    }
    member_changed_.notify_all();
}

bool MemberPool::next_event(size_t i, MemberEvent& out) {
    Member& m = slot(i);
    std::unique_lock<std::mutex> guard(lock_);
    member_changed_.wait(guard, [&m] { return m.sent < m.events.size() || m.done; });
    if (m.sent < m.events.size()) {
        out = std::move(m.events[m.sent++]);
        return true;
    }
    return false;
}

int MemberPool::result(size_t i, MemberOutcome& out) {
    Member& m = slot(i);
    std::unique_lock<std::mutex> guard(lock_);
    member_changed_.wait(guard, [&m] { return m.done; });
    out = m.outcome;
    if (m.code != 0) return fail(m.code);
    return 0;
}

void MemberPool::stop(size_t i) {
    slot(i).stopped.store(true, std::memory_order_relaxed);
}

void MemberPool::release(size_t i) {
    {
        std::unique_lock<std::mutex> guard(lock_);
        Member& m = slot(i);
        // The slot goes to a later member only once this one's worker has let go of it.
        member_changed_.wait(guard, [&m] { return m.done; });
        if (m.outcome.fd >= 0) ::close(m.outcome.fd);
        m.clear();
        if (released_ < i + 1) released_ = i + 1;
    }
    window_moved_.notify_all();
}
