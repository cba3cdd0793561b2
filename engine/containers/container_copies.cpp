// Copies of small store files into the further containers of their store, written on one
// background thread: the engine's thread goes on with the next request meanwhile, and only
// waits for them before the files are flushed and put in place.
#include "core/error_codes.h"
#include "core/last_error.h"
#include "core/serial_worker.h"
#include "engine/containers/container_handler.h"
#include "engine/containers/dir_container_handler.h"

#include <mutex>
#include <utility>
#include <vector>

namespace {

// Copies waiting at most: a slow disk holds the engine back instead of filling the memory.
constexpr std::size_t MAX_WAITING = 256;

// The copies that failed, kept for finish_copies. The worker is declared last, so it ends
// (running what still waits) before the list goes.
struct Copier {
    std::mutex mutex;
    std::vector<ContainerHandler::FailedCopy> failed;
    SerialWorker worker{MAX_WAITING, SerialWorker::WhenFull::CALLER_WAITS};
};

Copier& copier() {
    static Copier instance;
    return instance;
}

void write_copy(ContainerHandler::FailedCopy job, const DirContainerHandler::StoreModes& modes) {
    if (DirContainerHandler::write_copy(job.folder, job.name, job.bytes, job.modified, modes) == 0) return;
    job.code = last_error_or(ERR_WRITE);
    std::lock_guard<std::mutex> lock(copier().mutex);
    copier().failed.push_back(std::move(job));
}

}  // namespace

namespace ContainerHandler {

int start_copy(xml& doc, unsigned short cursor, const std::string& temp_name, std::string bytes,
               uint64_t modified) {
    std::string folder;
    if (directory_folder(doc, cursor, temp_name, folder)) return 1;
    FailedCopy copy{folder, temp_name, std::move(bytes), modified, 0};
    const DirContainerHandler::StoreModes modes = DirContainerHandler::store_modes(folder);
    const bool taken = copier().worker.post(
        [copy = std::move(copy), modes]() mutable { write_copy(std::move(copy), modes); });
    // No thread: the caller writes the copy itself.
    return taken ? 0 : 1;
}

std::vector<FailedCopy> finish_copies() {
    copier().worker.drain();
    std::vector<FailedCopy> failed;
    std::lock_guard<std::mutex> lock(copier().mutex);
    failed.swap(copier().failed);
    return failed;
}

}  // namespace ContainerHandler
