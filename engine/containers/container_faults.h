// A test seam in the directory container's file calls: from the Nth call of a step on, a
// number of calls fail as the disk would (EIO), or every call of a step on a file of a given
// name fails with a given error. Off unless a test arms it. A test may also
// have the calls recorded in order, to check that no file is put in place before it is on
// disk (a killed process keeps its cached writes, so only the order shows that).
#pragma once

#include <sys/types.h>
#include <cstddef>
#include <string>
#include <vector>

namespace container_faults {

// FSYNC flushes a file's data, FOLDER_FSYNC a folder's names after a rename into it.
enum Step : int {
    WRITE = 0,
    FSYNC = 1,
    CLOSE = 2,
    RENAME = 3,
    SYNCFS = 4,
    UNLINK = 5,
    FOLDER_FSYNC = 6,
    STEP_COUNT = 7
};

// The nth call (1 = the next) of step and the times - 1 calls after it fail; nth 0 disarms
// the step. Counting starts now. A write retried until it gives up needs times >= 8, a
// deletion times >= 9.
void fail_nth(Step step, unsigned nth, unsigned times = 1);
// Every call of step on a file (a rename: its old name) whose path ends with the path
// components of name fails with error from now on, until reset.
void fail_file(Step step, const std::string& name, int error);
// The nth call (1 = the next) of step ends the process before it is made, as a kill would
// (exit status KILLED_STATUS); counting starts now. For tests that run a child process.
constexpr int KILLED_STATUS = 86;
void kill_at(Step step, unsigned nth);
// Disarms every step and forgets the counts.
void reset();
// Calls of the step since the last reset or arming (for tests that count the steps).
unsigned calls(Step step);

// One call made while recording: its step, whether it succeeded, the file system it acted
// on and the path of its file (a rename's old path, with the new one in `to`; a flush of a
// file system names the folder it was made through).
struct Call {
    Step step;
    bool ok;
    dev_t device;
    std::string path;
    std::string to;
};
// Starts recording every call (on) or stops and forgets what was recorded (off).
void record(bool on);
const std::vector<Call>& recorded();

// The calls the container code makes in place of the system calls.
ssize_t write(int fd, const void* data, size_t length);
[[nodiscard]] int fsync(int fd);
[[nodiscard]] int fsync_folder(int fd);
[[nodiscard]] int syncfs(int fd);
[[nodiscard]] int close(int fd);
// flags as renameat2 takes them (RENAME_NOREPLACE); 0 is a plain renameat.
[[nodiscard]] int renameat(int old_dir, const char* old_name, int new_dir, const char* new_name,
                           unsigned flags = 0);
[[nodiscard]] int unlinkat(int dir, const char* name, int flags);

}  // namespace container_faults
