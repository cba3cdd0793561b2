#include "tests/support/pipe_watch.h"

#include "core/last_error.h"

#include <fcntl.h>
#include <unistd.h>
#include <chrono>
#include <future>

namespace testsupport {

int call_watching_pipe(const std::string& fifo, const std::function<int()>& call, bool& blocked) {
    // The last error is per thread: the call's code is carried back to the caller's.
    int code = 0;
    auto result = std::async(std::launch::async, [&] {
        const int r = call();
        code = get_last_error();
        return r;
    });
    blocked = false;
    while (result.wait_for(std::chrono::seconds(blocked ? 1 : 5)) != std::future_status::ready) {
        blocked = true;
        // A writer that comes and goes: the reader's open returns and its read sees the end.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
    }
    const int r = result.get();
    set_last_error(code);
    return r;
}

}  // namespace testsupport
