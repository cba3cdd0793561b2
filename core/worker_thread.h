// A worker thread started when it is first needed. A process at its thread limit gets no
// thread: the caller then does the work itself, and the next call tries again.
#pragma once

#include <functional>
#include <thread>

// Starts worker running body unless it runs already; false when no thread can be started.
[[nodiscard]] bool start_worker(std::thread& worker, const std::function<void()>& body);
