// The members of a pack compressed on worker threads. Each worker has its own PPMd model
// and compresses one member at a time into an unnamed temporary file of its own (in
// memory for a small member), which vanishes when it is closed, so an abandoned build
// leaves nothing behind. The calling
// thread takes the members in order: it receives each member's progress events as the
// worker produces them, sends them to the user's callback itself, and appends the result.
// Workers run at most a window of members ahead of it.
#pragma once

#include "codec/progress.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct MemberJob {
    std::string source;
    std::string name;   // the stored name, '/' between folder levels
    uint64_t size = 0;  // the source's size as listed
};

// One event as the worker produced it.
struct MemberEvent {
    uint32_t event = 0;
    bool has_text = false;
    std::u16string text;
    int64_t value = 0;
};

class MemberPool {
public:
    // Starts `workers` threads over the jobs, with temporary files in temp_folder.
    MemberPool(std::vector<MemberJob> jobs, int method, unsigned workers, const std::string& temp_folder);
    // Stops the workers (a member being compressed is given up) and closes every
    // temporary file.
    ~MemberPool();
    MemberPool(const MemberPool&) = delete;
    MemberPool& operator=(const MemberPool&) = delete;

    // Waits for member i's next event; false when the member has no more (it is done).
    // Members are taken in order: i is the member after the last one released.
    bool next_event(size_t i, MemberEvent& out);
    // After next_event returned false: 0 with the member's compressed file (its handle, at
    // offset 0, and its length), or 1 with the worker's last-error code set here.
    [[nodiscard]] int result(size_t i, int& fd, uint64_t& length);
    // Asks the worker to stop the method pass of member i (the user refused its progress).
    void stop_method(size_t i);
    // The calling thread is done with member i: its file is closed and the window moves on.
    void release(size_t i);

private:
    struct Member;
    void work();
    void compress(size_t i);

    std::vector<MemberJob> jobs_;
    std::vector<std::unique_ptr<Member>> members_;
    int method_;
    std::string temp_folder_;
    size_t window_;
    std::mutex lock_;
    std::condition_variable member_changed_;  // the calling thread waits for its member
    std::condition_variable window_moved_;    // the workers wait for a job
    size_t next_job_ = 0;
    size_t released_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// An unnamed file in folder for reading and writing (0600), gone when closed; -1 with
// 10305 when it cannot be made. With in_memory, a file in memory where the system has
// them (no file system work for the many small members of a pack).
[[nodiscard]] int make_unnamed_temp_file(const std::string& folder, bool in_memory = false);
