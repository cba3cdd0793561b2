/*
 * Fills a buffer from getrandom, retrying after interruptions and continuing after short reads
 * until every byte is written.
 */
#include "platform/random.h"

#include <sys/random.h>
#include <cerrno>

int random_bytes(void* buffer, size_t length) {
    auto* p = static_cast<unsigned char*>(buffer);
    while (length > 0) {
        ssize_t n = getrandom(p, length, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return 1;
        if (n == 0) {
            errno = EIO;
            return 1;
        }
        p += n, length -= static_cast<size_t>(n);
    }
    return 0;
}
