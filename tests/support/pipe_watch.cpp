#include "tests/support/pipe_watch.h"

#include <fcntl.h>
#include <unistd.h>
#include <chrono>
#include <future>

namespace testsupport {

int call_watching_pipe(const std::string& fifo, const std::function<int()>& call, bool& blocked) {
    auto result = std::async(std::launch::async, call);
    blocked = false;
    while (result.wait_for(std::chrono::seconds(blocked ? 1 : 5)) != std::future_status::ready) {
        blocked = true;
        // A writer that comes and goes: the reader's open returns and its read sees the end.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
    }
    return result.get();
}

}  // namespace testsupport
