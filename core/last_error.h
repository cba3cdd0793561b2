// The last-error code (of the calling thread; the program's work runs on one thread, and
// only a pack build's workers run beside it). Operations return 0 for success and 1 for failure
// and set this code on failure; a success leaves it as it was.
#pragma once

#include "core/error_codes.h"

int get_last_error();
void set_last_error(int code);

// Sets the code and returns 1, so a failing path can end with `return fail(ERR_...)`.
int fail(int code);

// The code a failed step left, or `code` when it left none: the code to report for a failure
// whose steps may not all set one.
int last_error_or(int code);

// Keeps the last error over a stretch whose own failures must not replace it (cleanup on a
// failing path, a look-up whose miss is an answer): the code held at construction is put
// back when the guard goes out of scope, whatever the stretch set.
class LastErrorGuard {
public:
    LastErrorGuard() : saved_(get_last_error()) {}
    ~LastErrorGuard() {
        if (armed_) set_last_error(saved_);
    }
    LastErrorGuard(const LastErrorGuard&) = delete;
    LastErrorGuard& operator=(const LastErrorGuard&) = delete;

    // The code that will be put back.
    int saved() const { return saved_; }
    // For a failure inside the stretch that reports its own code.
    void dismiss() { armed_ = false; }

private:
    int saved_;
    bool armed_ = true;
};
