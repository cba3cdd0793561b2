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
