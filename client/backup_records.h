// The bookkeeping around backup and restore runs, for the command line and the desktop's
// backup dialogs alike: the coffer's definitions loaded and a definition found by name,
// and a run recorded afterwards (its time stamped and the definitions saved).
#pragma once

#include "client/backup_definitions.h"
#include "client/backup_run.h"
#include "client/restore_run.h"
#include "core/time_value.h"
#include "core/xml_document.h"

#include <functional>
#include <string>

namespace DataMan {

// The coffer's definitions ("backups"); a coffer without any gives an empty "backups".
// 0, or 1 with the request's code (after its message).
[[nodiscard]] int load_backup_definitions(xml& defs);
// The index of the definition with the name among defs' "backup" elements; -1 when none.
int backup_definition_index(xml& defs, const std::string& name);
// Loads the definitions and opens a cursor on the named one. 0, or 1 with ERR_NOT_EXIST
// when there is none, or the loading's code.
[[nodiscard]] int open_backup_definition(const std::string& name, xml& defs, unsigned short& cursor);

// The clock of a run's stamps; the desktop passes its own.
using StampClock = std::function<Timestamp()>;

// Runs the backup of the definition under the cursor (each file's transfer reporting to
// progress) and records it by one rule for both front ends: a run that went through gets
// its "last_backup" stamped with now() and the definitions are saved; a failed or stopped
// run stamps nothing, and the definitions are saved only when the run changed them (the
// line folders it made, marked, so that the next run finds them). Saved definitions hold no
// marks. 0, or 1 with the run's code (kept over a failed save) or the saving's.
[[nodiscard]] int run_and_record_backup(xml& defs, unsigned short cursor, ProgressBar* bar,
                                        BackupReport& report, ProgressCallback progress = nullptr,
                                        const StampClock& now = time_now);
// Runs the restore of the definition under the cursor (replace_newer as for run_restore);
// a run that went through gets its "last_restore" stamped with now() and the definitions
// saved; a failed or stopped one records nothing. 0, or 1 with the code.
[[nodiscard]] int run_and_record_restore(xml& defs, unsigned short cursor, ProgressBar* bar,
                                         RestoreReport& report, bool replace_newer = false,
                                         ProgressCallback progress = nullptr,
                                         const StampClock& now = time_now);

// The same for the definition at the index of the typed definitions (the desktop's list).
// 1 with ERR_BAD_PARAMETER for a bad index.
[[nodiscard]] int run_and_record_backup(BackupDefinitions& defs, int index, ProgressBar* bar,
                                        BackupReport& report, ProgressCallback progress = nullptr,
                                        const StampClock& now = time_now);
[[nodiscard]] int run_and_record_restore(BackupDefinitions& defs, int index, ProgressBar* bar,
                                         RestoreReport& report, bool replace_newer = false,
                                         ProgressCallback progress = nullptr,
                                         const StampClock& now = time_now);

}  // namespace DataMan
