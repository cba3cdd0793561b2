#include "client/backup_records.h"

#include "client/backup_requests.h"
#include "core/last_error.h"
#include "core/time_value.h"
#include "core/xml_nodes.h"

namespace DataMan {
namespace {

// Saves the definitions without the change marks a run leaves on the line folder ids: a
// stored mark would make every later dialog see a change that was never made.
int save_definitions(xml& defs) {
    if (defs.clear_different_marks(0)) return 1;
    return put_backup_defs(defs);
}

// Stamps the time of a run that went through and saves the definitions.
int record_run(xml& defs, unsigned short cursor, const char* stamp, const StampClock& now) {
    const Timestamp at = now();
    if (defs.set_time(cursor, (std::string("backup/") + stamp).c_str(), &at)) return 1;
    return save_definitions(defs);
}

// Runs the step on a cursor opened on the definition at the index.
template <typename Step>
int on_definition(BackupDefinitions& defs, int index, const Step& step) {
    if (index < 0 || index >= defs.size()) return fail(ERR_BAD_PARAMETER);
    xml& doc = defs.document();
    unsigned short cursor = xml::NO_CURSOR;
    if (doc.open_cursor(&cursor, 0, xml::format_path("backups/backup[%d]", index).c_str())) return 1;
    const int rc = step(doc, cursor);
    const LastErrorGuard keep;
    doc.close_cursor(cursor);
    return rc;
}

}  // namespace

int load_backup_definitions(xml& defs) {
    if (get_backup_defs(defs)) return 1;
    if (!defs.root() && defs.create(nullptr, "backups")) return 1;
    return 0;
}

int backup_definition_index(xml& defs, const std::string& name) {
    int index = 0;
    for (const xml::node* b : xml_nodes::children(defs.root(), "backup")) {
        if (xml_nodes::child_text(b, "name") == name) return index;
        ++index;
    }
    return -1;
}

int open_backup_definition(const std::string& name, xml& defs, unsigned short& cursor) {
    if (load_backup_definitions(defs)) return 1;
    const int index = backup_definition_index(defs, name);
    if (index < 0) return fail(ERR_NOT_EXIST);
    return defs.open_cursor(&cursor, 0, xml::format_path("backups/backup[%d]", index).c_str());
}

int run_and_record_backup(xml& defs, unsigned short cursor, ProgressBar* bar, BackupReport& report,
                          ProgressCallback progress, const StampClock& now) {
    if (run_backup(defs, cursor, bar, &report, progress)) {
        // What the run did not do is never recorded as done; only the line folders it made
        // are kept. A run that changed nothing sends nothing.
        const LastErrorGuard keep;
        if (defs.has_different_marks(cursor)) (void)save_definitions(defs);
        return 1;
    }
    return record_run(defs, cursor, "last_backup", now);
}

int run_and_record_restore(xml& defs, unsigned short cursor, ProgressBar* bar, RestoreReport& report,
                           bool replace_newer, ProgressCallback progress, const StampClock& now) {
    if (run_restore(defs, cursor, bar, &report, replace_newer, progress)) return 1;
    return record_run(defs, cursor, "last_restore", now);
}

int run_and_record_backup(BackupDefinitions& defs, int index, ProgressBar* bar, BackupReport& report,
                          ProgressCallback progress, const StampClock& now) {
    return on_definition(defs, index, [&](xml& doc, unsigned short cursor) {
        return run_and_record_backup(doc, cursor, bar, report, progress, now);
    });
}

int run_and_record_restore(BackupDefinitions& defs, int index, ProgressBar* bar, RestoreReport& report,
                           bool replace_newer, ProgressCallback progress, const StampClock& now) {
    return on_definition(defs, index, [&](xml& doc, unsigned short cursor) {
        return run_and_record_restore(doc, cursor, bar, report, replace_newer, progress, now);
    });
}

}  // namespace DataMan
