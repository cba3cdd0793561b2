// The members of a pack worked on by worker threads: compressed when a pack is built,
// decoded when one is extracted. Each worker has its own PPMd model, which takes its memory
// from the pool's budget (see MemoryBudget), and works on one member at a time. The
// calling thread takes the members in order: it receives each member's progress events as
// the worker produces them, sends them to the user's callback itself, and takes the result
// over. Workers run at most a window of members ahead of it, so the pool holds the state of
// that window only, however many members the pack has.
#pragma once

#include "codec/progress.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class MemoryBudget;
class PpmdCoder;

// One event as the worker produced it.
struct MemberEvent {
    uint32_t event = 0;
    bool has_text = false;
    std::u16string text;
    int64_t value = 0;
};

// What a worker made of one member.
struct MemberOutcome {
    int fd = -1;               // a file handed to the calling thread (closed by release), or -1
    uint64_t length = 0;       // its length
    bool completed = false;    // the member's output is whole
    bool method_pass = false;  // a method's coder ran on it (not a stored copy)
};

// The work on member i on a worker thread: its events go to `events` (which answers false
// once the member is stopped), PPMd runs on `coder`, the worker's own. 0, or 1 with the
// last error set.
using MemberTask =
    std::function<int(size_t i, const ProgressSink& events, PpmdCoder& coder, MemberOutcome& out)>;

class MemberPool {
public:
    // Starts `workers` threads over members 0 .. count - 1, their models drawing on `budget`.
    MemberPool(size_t count, unsigned workers, MemoryBudget& budget, MemberTask task);
    // Stops the workers (a member being worked on is given up) and closes every file
    // handed over and not released.
    ~MemberPool();
    MemberPool(const MemberPool&) = delete;
    MemberPool& operator=(const MemberPool&) = delete;

    // Waits for member i's next event; false when the member has no more (it is done).
    // Members are taken in order: i is the member after the last one released.
    bool next_event(size_t i, MemberEvent& out);
    // After next_event returned false (or after stop): 0 with what the worker made, or 1
    // with the worker's last-error code set here.
    [[nodiscard]] int result(size_t i, MemberOutcome& out);
    // The user refused an event of member i: its worker gives it up as soon as it can.
    void stop(size_t i);
    // The calling thread is done with member i (after result): its file is closed and the
    // window moves on.
    void release(size_t i);

private:
    struct Member;
    void work();
    void run(size_t i);
    // The slot of member i: member i - window_ used it before, and was released first.
    Member& slot(size_t i) { return *slots_[i % slots_.size()]; }

    MemoryBudget& budget_;
    MemberTask task_;
    size_t count_;
    size_t window_;
    std::vector<std::unique_ptr<Member>> slots_;
    std::mutex lock_;
    std::condition_variable member_changed_;  // the calling thread waits for its member
    std::condition_variable window_moved_;    // the workers wait for a job
    size_t next_job_ = 0;
    size_t released_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// An unnamed file in folder for reading and writing (0600), gone when closed; -1 with
// ERR_CREATE when it cannot be made. With in_memory, a file in memory where the system has
// them (no file system work for the many small members of a pack).
[[nodiscard]] int make_unnamed_temp_file(const std::string& folder, bool in_memory = false);
