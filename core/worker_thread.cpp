/*
 * A joinable worker counts as running; a failed spawn leaves it unjoinable, so later calls retry.
 */
#include "core/worker_thread.h"

#include <system_error>

bool start_worker(std::thread& worker, const std::function<void()>& body) {
    if (worker.joinable()) return true;
    try {
        worker = std::thread(body);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}
