#include "core/last_error.h"

namespace {
int g_last_error = 0;
}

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
