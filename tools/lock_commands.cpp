// lock try: takes and releases a lock file from a process of its own, so tests can check
// that a lock held elsewhere keeps this process out.
#include "core/last_error.h"
#include "core/lock_file.h"
#include "tools/tool_command.h"

namespace {

// Exit code 0 when the lock was had, 1 when another process keeps it, 2 on bad arguments
// or a lock that cannot be taken or released for another reason.
int lock_try(const std::vector<std::string>& args) {
    if (args.size() != 1) return 2;
    if (lock_acquire(args[0])) return get_last_error() == ERR_LOCK ? 1 : 2;
    return lock_release(args[0]) ? 2 : 0;
}

const tool::ToolCommand lock_try_cmd("lock", "try", "PATH", lock_try);

}  // namespace
