// The bookkeeping around backup and restore runs, for the command line and the desktop's
// backup dialogs alike: the coffer's definitions loaded and a definition found by name,
// and a run recorded afterwards (its time stamped and the definitions saved).
#pragma once

#include "client/backup_run.h"
#include "client/restore_run.h"
#include "core/xml_document.h"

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

// Runs the backup of the definition under the cursor and records it: after a run that went
// through, its "last_backup" is stamped now and the definitions saved; after a failed one
// the definitions are saved all the same (the line folders the run made stay known) and
// the run's code is kept. 0, or 1 with the run's code, or the saving's.
[[nodiscard]] int run_and_record_backup(xml& defs, unsigned short cursor, ProgressBar* bar,
                                        BackupReport& report);
// Runs the restore of the definition under the cursor (replace_newer as for run_restore);
// after a run that went through, its "last_restore" is stamped now and the definitions
// saved. 0, or 1 with the code.
[[nodiscard]] int run_and_record_restore(xml& defs, unsigned short cursor, ProgressBar* bar,
                                         RestoreReport& report, bool replace_newer = false);

}  // namespace DataMan
