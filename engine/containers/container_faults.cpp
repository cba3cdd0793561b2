#include "engine/containers/container_faults.h"

#include <stdio.h>
#include <unistd.h>
#include <cerrno>

namespace container_faults {
namespace {

unsigned g_armed[STEP_COUNT] = {};
unsigned g_calls[STEP_COUNT] = {};
unsigned g_times[STEP_COUNT] = {};

// True when this call of the step is the one to fail.
bool fires(Step step) {
    ++g_calls[step];
    if (g_armed[step] == 0 || g_calls[step] < g_armed[step] || g_times[step] == 0) return false;
    --g_times[step];
    errno = EIO;
    return true;
}

}  // namespace

void fail_nth(Step step, unsigned nth, unsigned times) {
    g_armed[step] = nth;
    g_times[step] = nth ? times : 0;
    g_calls[step] = 0;
}

void reset() {
    for (int i = 0; i < STEP_COUNT; ++i) g_armed[i] = g_calls[i] = g_times[i] = 0;
}

unsigned calls(Step step) {
    return g_calls[step];
}

ssize_t write(int fd, const void* data, size_t length) {
    if (fires(WRITE)) return -1;
    return ::write(fd, data, length);
}

int fsync(int fd) {
    if (fires(FSYNC)) return -1;
    return ::fsync(fd);
}

int syncfs(int fd) {
    if (fires(SYNCFS)) return -1;
    return ::syncfs(fd);
}

int close(int fd) {
    if (fires(CLOSE)) {
        ::close(fd);  // the descriptor is gone either way, as after a real failed close
        return -1;
    }
    return ::close(fd);
}

int renameat(int old_dir, const char* old_name, int new_dir, const char* new_name) {
    if (fires(RENAME)) return -1;
    return ::renameat(old_dir, old_name, new_dir, new_name);
}

int unlinkat(int dir, const char* name, int flags) {
    if (fires(UNLINK)) return -1;
    return ::unlinkat(dir, name, flags);
}

}  // namespace container_faults
