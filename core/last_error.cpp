#include "core/last_error.h"

namespace {
// One per thread: a pack build's workers fail on their own threads, and the calling thread
// takes a worker's code over when it reports that member's failure.
thread_local int g_last_error = 0;
}  // namespace

int get_last_error() {
    return g_last_error;
}

void set_last_error(int code) {
    g_last_error = code;
}

int fail(int code) {
    g_last_error = code;
    return 1;
}

int last_error_or(int code) {
    return g_last_error ? g_last_error : code;
}
