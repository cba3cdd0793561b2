#include "platform/random.h"

#include "core/last_error.h"

#include <sys/random.h>
#include <cerrno>

int random_bytes(void* buffer, size_t length) {
    auto* p = static_cast<unsigned char*>(buffer);
    while (length > 0) {
        ssize_t n = getrandom(p, length, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(ERR_FAILED);
        p += n, length -= static_cast<size_t>(n);
    }
    return 0;
}
