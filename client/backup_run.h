// The backup run: one definition is planned (coffer list against the local walk) and the
// plan carried out with backup_init, one backup_file per new or changed file, a second
// backup_init for the deletions paired with replaced files, and backup_done.
#pragma once

#include "client/backup_plan.h"
#include "client/progress_bar.h"
#include "codec/progress.h"
#include "core/xml_document.h"

#include <string>
#include <vector>

// What a run left out or could not do, shown once as a summary at the end.
struct BackupReport {
    std::vector<std::string> skipped_lines;    // lines that planned nothing, with the reason
    std::vector<std::string> skipped_entries;  // local entries left out by the walk
    std::vector<std::string> failed_items;     // planned items that did not go through
    int files_sent = 0;                        // new and changed files that went
    int files_changed = 0;                     // of those sent, files that replaced their older copy
    int deletions_planned = 0;                 // coffer items deleted because their local file is gone
    bool partial = false;  // lines or entries were left out: the run returned 0 all the same
};

namespace DataMan {

// Runs the definition under the cursor ("backup" element of defs). Writes the line folder
// ids into the definition (marked different; the caller saves). Returns 0 when every
// planned item went through (the report marks the run partial when lines or entries were
// left out); 1 with the code otherwise (ERR_BAD_DATA for a missing
// destination, ERR_FAILED when an item failed, ERR_CANCELLED when cancelled between
// files). The report, when given, receives what was left out. Every file's transfer
// reports to progress (none: no progress).
[[nodiscard]] int run_backup(xml& defs, unsigned short cursor, ProgressBar* bar,
                             BackupReport* report = nullptr, ProgressCallback progress = nullptr);

// Only plans: fills the plan without sending anything (nothing is created either; lines
// without a folder plan their content as new). 0, or 1 with the code.
[[nodiscard]] int plan_backup(xml& defs, unsigned short cursor, std::vector<PlanItem>& plan,
                              BackupReport* report = nullptr);

}  // namespace DataMan
