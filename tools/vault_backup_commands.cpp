// vault defs [list | add NAME LOCAL_FOLDER | remove NAME], plan NAME, backup NAME and
// restore NAME: the coffer's backup definitions and the client's backup and restore runs.
// A definition made here has one line: the local folder with its sub folders, all files.
#include "tools/vault_commands.h"

#include "client/backup_definition.h"
#include "client/backup_definitions.h"
#include "client/backup_plan.h"
#include "client/backup_records.h"
#include "client/backup_requests.h"
#include "client/folder_requests.h"
#include "core/file_info.h"
#include "core/last_error.h"
#include "core/time_format.h"
#include "core/time_value.h"
#include "core/utf.h"
#include "tools/tool_error.h"
#include "tools/vault_paths.h"
#include "tools/vault_progress.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace vault {
namespace {

using tool::printable;

constexpr std::size_t DEFINITION_NAME_MAX = 32;

// Loads the definitions and opens a cursor on the named one. 0, or 1 after a report.
int open_definition(const std::string& name, xml& defs, unsigned short& cursor) {
    return DataMan::open_backup_definition(name, defs, cursor) ? report(name) : 0;
}

std::string absolute_folder(const std::string& folder) {
    char resolved[PATH_MAX];
    if (!realpath(folder.c_str(), resolved)) return {};
    return resolved;
}

// The destination's title path while the catalog has it, else its id.
std::string destination_path(const std::string& id) {
    if (id.empty()) return "-";
    for (const Item& item : tree(Item{}))
        if (item.id == id) return title_path(item);
    return id;
}

// A run's stamp as the run wrote it; empty for never.
std::string stamp_text(Timestamp stamp) {
    return stamp ? time_format(stamp, TIME_FORMAT_DEFAULT) : std::string();
}

// Read through the same typed model as the desktop's dialogs and the runs, so the flag
// shown is the one a run follows.
void print_definition(const BackupDefinition& d) {
    const std::string where = destination_path(d.destination_id);
    std::printf("backup\t%s\t%s\t%s\t%s\n", printable(d.name).c_str(), printable(where).c_str(),
                printable(stamp_text(d.last_backup)).c_str(), printable(stamp_text(d.last_restore)).c_str());
    for (const BackupDefinitionLine& line : d.lines)
        std::printf("line\t%s\t%s\t%s\n", printable(d.name).c_str(), printable(line.rules.dirname).c_str(),
                    line.rules.subdir.value_or(false) ? "with sub folders" : "folder only");
}

// The coffer's definitions; a coffer without any gives none. 0, or 1 after a report.
int load_definitions(BackupDefinitions& defs) {
    return defs.load() ? report() : 0;
}

int list_definitions() {
    BackupDefinitions defs;
    if (load_definitions(defs)) return 1;
    for (int i = 0; i < defs.size(); ++i) print_definition(defs.at(i));
    return 0;
}

// The destination folder: the one given, else a folder of the root titled like the
// definition, made when missing.
int destination_of(const Options& o, const std::string& name, Item& out) {
    if (!o.to.empty()) {
        if (resolve_folder(o.to, out)) return 1;
        if (out.is_root()) return report_text("defs add: the root cannot receive a backup; give --to FOLDER");
        return 0;
    }
    for (const Item& child : children(Item{}))
        if (child.folder && child.title == name) {
            out = child;
            return 0;
        }
    std::string id;
    if (DataMan::new_directory(name, id, "/")) return report(name);
    return resolve(id, out);
}

int add_definition(const Options& o, const std::string& name, const std::string& folder) {
    if (name.empty() || name.size() > DEFINITION_NAME_MAX)
        return report_text("defs add: a definition's name has 1 to 32 characters");
    const std::string dirname = absolute_folder(folder);
    if (dirname.empty() || !dir_exists(dirname)) {
        set_last_error(ERR_DIR_NOT_EXIST);
        return report(folder);
    }
    BackupDefinitions defs;
    if (load_definitions(defs)) return 1;
    if (defs.index_of(name) >= 0) {
        set_last_error(ERR_ALREADY_EXIST);
        return report(name);
    }
    Item destination;
    if (destination_of(o, name, destination)) return 1;
    BackupDefinition definition;
    definition.name = name;
    definition.destination_id = destination.id;
    definition.compression_type = o.compress;
    definition.lines.push_back({{dirname, true, {}, {}}, {}, -1});
    int index = -1;
    if (defs.add(definition, index) || defs.save()) return report(name);
    print_definition(defs.at(index));
    return 0;
}

int remove_definition(const std::string& name) {
    BackupDefinitions defs;
    if (load_definitions(defs)) return 1;
    const int index = defs.index_of(name);
    if (index < 0) {
        set_last_error(ERR_NOT_EXIST);
        return report(name);
    }
    if (defs.remove(index) || defs.save()) return report(name);
    std::printf("removed\t%s\n", printable(name).c_str());
    return 0;
}

// The local path a plan item stands for, with "/": a new item's own, or for a deletion the
// line's folder and the names below it that its key holds.
std::string local_path_of(const PlanItem& item, const std::vector<BackupLine>& lines) {
    if (!item.fullfilename.empty()) return item.fullfilename;
    const std::size_t first = item.long_title.find('\\');
    const std::string line_id = item.long_title.substr(0, first);
    std::string rest = first == std::string::npos ? std::string() : item.long_title.substr(first);
    for (char& c : rest)
        if (c == '\\') c = '/';
    for (const BackupLine& line : lines)
        if (!line.folder_id.empty() && line.folder_id == line_id) return line.dirname + rest;
    return item.long_title;
}

// The run names each failed item in its summary; the messages it showed on the way name the
// same items again, so those are not printed a second time.
void forget_notes_about(const std::vector<std::string>& failed) {
    std::vector<std::string> subjects;
    for (const std::string& f : failed) subjects.push_back(f.substr(0, f.rfind(": ")));
    drop_notes([&](const std::string& note) {
        for (const std::string& subject : subjects)
            if (!subject.empty() && note.find(subject) != std::string::npos) return true;
        return false;
    });
}

// A failed item ("PATH: TEXT") with the system's reason when its local file cannot be
// opened now (a permission, a vanished file).
std::string with_reason(const std::string& failed) {
    const std::string path = failed.substr(0, failed.rfind(": "));
    if (path.empty() || path[0] != '/') return failed;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        ::close(fd);
        return failed;
    }
    return failed + " (" + tool::system_reason(errno) + ")";
}

void print_lines(const char* kind, const std::vector<std::string>& lines) {
    for (const std::string& l : lines) std::printf("%s\t%s\n", kind, printable(l).c_str());
}

}  // namespace

int vault_defs(const Options& o) {
    const std::string verb = o.args.empty() ? "list" : o.args[0];
    if (verb == "list" && o.args.size() <= 1) return list_definitions();
    if (verb == "add" && o.args.size() == 3) return add_definition(o, o.args[1], o.args[2]);
    if (verb == "remove" && o.args.size() == 2) return remove_definition(o.args[1]);
    return usage_error("defs [list | add NAME LOCAL_FOLDER [--to FOLDER] | remove NAME]");
}

int vault_plan(const Options& o) {
    if (o.args.size() != 1) return usage_error("plan needs the name of a backup definition");
    xml defs;
    unsigned short cursor = 0;
    if (open_definition(o.args[0], defs, cursor)) return 1;
    std::vector<PlanItem> plan;
    BackupReport summary;
    if (DataMan::plan_backup(defs, cursor, plan, &summary)) return report(o.args[0]);
    print_lines("skipped line", summary.skipped_lines);
    print_lines("skipped", summary.skipped_entries);
    if (plan.empty()) std::printf("nothing to do\n");
    std::vector<BackupLine> lines;
    if (read_backup_lines(defs, cursor, lines)) return report(o.args[0]);
    for (const PlanItem& item : plan)
        std::printf("%s\t%s\t%s\n", item.command.c_str(), item.pack_type.c_str(),
                    printable(local_path_of(item, lines)).c_str());
    return 0;
}

int vault_backup(const Options& o) {
    if (o.args.size() != 1) return usage_error("backup needs the name of a backup definition");
    xml defs;
    unsigned short cursor = 0;
    if (open_definition(o.args[0], defs, cursor)) return 1;
    BackupReport summary;
    int rc;
    {
        RunProgress lines(o, "Backing up " + o.args[0]);
        rc = DataMan::run_and_record_backup(defs, cursor, lines.bar(), summary);
    }
    {
        const LastErrorGuard keep;
        forget_notes_about(summary.failed_items);
        print_lines("skipped line", summary.skipped_lines);
        print_lines("skipped", summary.skipped_entries);
        for (const std::string& f : summary.failed_items)
            std::printf("failed\t%s\n", printable(with_reason(f)).c_str());
        std::printf("files sent %d\nnew files %d\nchanged files %d\ndeletions planned %d\n",
                    summary.files_sent, summary.files_sent - summary.files_changed, summary.files_changed,
                    summary.deletions_planned);
    }
    if (rc) {
        if (get_last_error() == ERR_FAILED && !summary.failed_items.empty())
            return report(o.args[0] + ": " + std::to_string(summary.failed_items.size()) +
                          " planned item(s) did not go through (the \"failed\" lines name them)");
        return report(o.args[0]);
    }
    return summary.partial ? EXIT_PARTIAL : 0;
}

int vault_restore(const Options& o) {
    if (o.args.size() != 1) return usage_error("restore needs the name of a backup definition");
    xml defs;
    unsigned short cursor = 0;
    if (open_definition(o.args[0], defs, cursor)) return 1;
    RestoreReport summary;
    int rc;
    {
        RunProgress lines(o, "Restoring " + o.args[0]);
        rc = DataMan::run_and_record_restore(defs, cursor, lines.bar(), summary, o.replace_newer);
    }
    {
        const LastErrorGuard keep;
        for (const RestoreSkip& s : summary.skipped)
            std::printf("%s\t%s\t%s\n", s.unsafe ? "refused" : "skipped", printable(s.pack_id).c_str(),
                        printable(s.reason).c_str());
        print_lines("kept newer", summary.kept_newer);
        std::printf("packs restored %d\n", summary.fetched);
    }
    if (rc) return report(o.args[0]);
    return summary.partial || damaged_count(summary.skipped) > 0 ? EXIT_PARTIAL : 0;
}

}  // namespace vault
