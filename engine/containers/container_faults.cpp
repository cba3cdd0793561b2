/*
 * Wraps the directory container's file calls so that tests can make them fail, end the process, or
 * have them logged. Each wrapper first asks fires, which counts the step's calls under g_mutex and
 * fails or exits by count. If that does not fire, it asks fires_on_fd or fires_on_at, which match
 * the file's path against the fail_file list. Only when neither fires is the real system call
 * made. While recording is on, note_fd and note_at append the outcome with the file's device and
 * path and leave errno as the call set it. Arming a step resets its count, so numbering starts
 * with the next call.
 */
#include "engine/containers/container_faults.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <mutex>

namespace container_faults {
namespace {

// Store copies are also written on a background thread: the counts and the record are shared.
std::mutex g_mutex;
// Per step: the call number from which calls fail (0 is off), the calls counted since arming, and
// the failures still left.
unsigned g_armed[STEP_COUNT] = {};
unsigned g_calls[STEP_COUNT] = {};
unsigned g_times[STEP_COUNT] = {};

// Per step: the call number at which the process exits (0 is off); it is compared with the same
// g_calls count that fail_nth uses.
unsigned g_kill[STEP_COUNT] = {};

// The files whose calls fail (fail_file): the step, the file's name and the error.
struct FileFault {
    Step step;
    std::string name;
    int error;
};
std::vector<FileFault> g_file_faults;
// Lets an unarmed run skip the readlink of path_of and the mutex on every wrapped call.
std::atomic<bool> g_file_faults_armed{false};

// True when this call of the step is the one to fail; the process ends here when the call
// is the one to be killed at.
bool fires(Step step) {
    const std::lock_guard<std::mutex> lock(g_mutex);
    ++g_calls[step];
    // The kill test comes before the fail test, so a call that is both the kill call and a failing
    // one ends the process. Example: kill_at(WRITE, 3) exits on the third write.
    if (g_kill[step] != 0 && g_calls[step] == g_kill[step]) ::_exit(KILLED_STATUS);
    // Example: fail_nth(FSYNC, 2, 3) fails calls 2, 3 and 4. Call 1 passes because the count is
    // below 2, and call 5 passes because g_times has reached 0.
    if (g_armed[step] == 0 || g_calls[step] < g_armed[step] || g_times[step] == 0) return false;
    --g_times[step];
    errno = EIO;
    return true;
}

// True when a call of the step on the file at path is to fail (errno set).
bool fires_on(Step step, const std::string& path) {
    const std::lock_guard<std::mutex> lock(g_mutex);
    for (const FileFault& f : g_file_faults) {
        // A name matches the whole path, or a tail of it that starts right after a '/'. Name
        // "a/b.dat" matches "/x/a/b.dat" but not "/x/aa/b.dat".
        const bool named = path == f.name || (path.size() > f.name.size() && path.ends_with(f.name) &&
                                              path[path.size() - f.name.size() - 1] == '/');
        // The first entry of this step that matches sets errno; a later entry for the same file is
        // never reached.
        if (f.step != step || !named) continue;
        errno = f.error;
        return true;
    }
    return false;
}

std::atomic<bool> g_recording{false};
std::vector<Call> g_recorded;

std::string path_of(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = ::readlink(link, target, sizeof target);
    // readlink writes no NUL, so n bounds the string; when readlink fails the path is empty and no
    // file fault can match it.
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

dev_t device_of(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 ? st.st_dev : 0;
}

std::string path_at(int dir, const char* name) {
    // Absolute names and AT_FDCWD are taken as written, so a relative name under AT_FDCWD stays
    // relative; otherwise the folder descriptor's path is put in front.
    return dir == AT_FDCWD || name[0] == '/' ? std::string(name) : path_of(dir) + "/" + name;
}

bool fires_on_fd(Step step, int fd) {
    return g_file_faults_armed && fires_on(step, path_of(fd));
}

bool fires_on_at(Step step, int dir, const char* name) {
    return g_file_faults_armed && fires_on(step, path_at(dir, name));
}

// Keeps a call's outcome; errno stays the call's.
void note(Step step, int result, dev_t device, std::string path, std::string to = {}) {
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_recorded.push_back(Call{step, result >= 0, device, std::move(path), std::move(to)});
}

void note_fd(Step step, int result, int fd) {
    // Saved first because fstat and readlink may change errno, and the caller reads errno as the
    // wrapped call left it.
    const int error = errno;
    note(step, result, device_of(fd), path_of(fd));
    errno = error;
}

void note_at(Step step, int result, int dir, const char* name, int to_dir = -1,
             const char* to_name = nullptr) {
    const int error = errno;
    // For a rename the device recorded is the target folder's, not the source's.
    note(step, result, device_of(to_name ? to_dir : dir), path_at(dir, name),
         to_name ? path_at(to_dir, to_name) : std::string());
    errno = error;
}

}  // namespace

void kill_at(Step step, unsigned nth) {
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_kill[step] = nth;
    // kill_at and fail_nth share g_calls, so arming either one restarts the count of the other
    // too.
    g_calls[step] = 0;
}

void record(bool on) {
    const std::lock_guard<std::mutex> lock(g_mutex);
    // Switching on also drops any earlier record, so each recording starts empty.
    g_recording = on;
    g_recorded.clear();
}

const std::vector<Call>& recorded() {
    return g_recorded;
}

void fail_nth(Step step, unsigned nth, unsigned times) {
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_armed[step] = nth;
    // With nth 0 the remaining failures are zeroed too, so the step stays off whatever times says.
    g_times[step] = nth ? times : 0;
    g_calls[step] = 0;
}

void fail_file(Step step, const std::string& name, int error) {
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_file_faults.push_back(FileFault{step, name, error});
    // Entries only accumulate; only reset empties the list and clears the flag.
    g_file_faults_armed = true;
}

void reset() {
    const std::lock_guard<std::mutex> lock(g_mutex);
    for (int i = 0; i < STEP_COUNT; ++i) g_armed[i] = g_calls[i] = g_times[i] = g_kill[i] = 0;
    g_file_faults.clear();
    g_file_faults_armed = false;
}

unsigned calls(Step step) {
    const std::lock_guard<std::mutex> lock(g_mutex);
    return g_calls[step];
}

ssize_t write(int fd, const void* data, size_t length) {
    // A failed write returns -1 and is noted as a failure; a short write is noted as a success.
    const ssize_t n = fires(WRITE) || fires_on_fd(WRITE, fd) ? -1 : ::write(fd, data, length);
    if (g_recording) note_fd(WRITE, n < 0 ? -1 : 0, fd);
    return n;
}

int fsync(int fd) {
    const int rc = fires(FSYNC) || fires_on_fd(FSYNC, fd) ? -1 : ::fsync(fd);
    if (g_recording) note_fd(FSYNC, rc, fd);
    return rc;
}

int fsync_folder(int fd) {
    const int rc = fires(FOLDER_FSYNC) || fires_on_fd(FOLDER_FSYNC, fd) ? -1 : ::fsync(fd);
    if (g_recording) note_fd(FOLDER_FSYNC, rc, fd);
    return rc;
}

int syncfs(int fd) {
    const int rc = fires(SYNCFS) || fires_on_fd(SYNCFS, fd) ? -1 : ::syncfs(fd);
    if (g_recording) note_fd(SYNCFS, rc, fd);
    return rc;
}

int close(int fd) {
    // Device and path are read before closing, because after close the descriptor no longer names
    // the file.
    const dev_t device = g_recording ? device_of(fd) : 0;
    const std::string path = g_recording ? path_of(fd) : std::string();
    // A failed close: the descriptor is gone either way, as after a real one.
    const int rc = fires(CLOSE) || fires_on_fd(CLOSE, fd) ? (::close(fd), -1) : ::close(fd);
    if (g_recording) {
        const int error = errno;
        note(CLOSE, rc, device, path);
        errno = error;
    }
    return rc;
}

int renameat(int old_dir, const char* old_name, int new_dir, const char* new_name, unsigned flags) {
    // Only the old name is matched against fail_file entries; nonzero flags go to renameat2.
    const int rc = fires(RENAME) || fires_on_at(RENAME, old_dir, old_name) ? -1
                   : flags == 0 ? ::renameat(old_dir, old_name, new_dir, new_name)
                                : ::renameat2(old_dir, old_name, new_dir, new_name, flags);
    if (g_recording) note_at(RENAME, rc, old_dir, old_name, new_dir, new_name);
    return rc;
}

int unlinkat(int dir, const char* name, int flags) {
    const int rc = fires(UNLINK) || fires_on_at(UNLINK, dir, name) ? -1 : ::unlinkat(dir, name, flags);
    if (g_recording) note_at(UNLINK, rc, dir, name);
    return rc;
}

}  // namespace container_faults
