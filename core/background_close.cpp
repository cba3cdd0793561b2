#include "core/background_close.h"

#include "core/file_ops.h"
#include "core/serial_worker.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

SerialWorker& closer() {
    // More than this waiting: the caller closes its own, so descriptors never run out.
    static SerialWorker instance(256, SerialWorker::WhenFull::CALLER_DOES_IT);
    return instance;
}

}  // namespace

void close_in_background(int fd) {
    // No thread, or too many waiting: the caller closes its own.
    if (fd >= 0 && !closer().post([fd] { ::close(fd); })) ::close(fd);
}

int file_delete_in_background(const std::string& path) {
    // Held open across the unlink, the file's blocks are freed by the last close.
    const int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const int rc = file_delete(path);
    close_in_background(fd);
    return rc;
}

void background_close_drain() {
    closer().drain();
}
