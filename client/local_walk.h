// The local side of a backup: walks one line's folder into items of the local list. Times
// come from lstat, truncated to whole seconds (a file must never look changed because of
// rounding); links, FIFOs, sockets and devices are skipped, and so are names that are not
// valid UTF-8 or hold a backslash (reported, never escaped).
#pragma once

#include "client/backup_definition.h"
#include "client/backup_plan.h"

#include <cstdint>
#include <string>
#include <vector>

// Why an entry or a whole line was left out.
struct WalkProblem {
    std::string path;
    int code = 0;  // last-error code
    std::string what;
};

struct LineWalk {
    std::vector<PlanItem> items;                // the local list of the line (unsorted)
    std::vector<WalkProblem> skipped;           // entries left out (links, devices, bad names, too big)
    std::vector<std::string> kept_long_titles;  // left out on purpose: their coffer copies stay
    bool line_failed = false;                   // folder missing, not a folder, foreign, or an error
    WalkProblem line_problem;                   // why, when line_failed
};

// Walks the line and fills the local list. Never fails as a whole: a line that cannot be
// walked completely comes back with line_failed set and plans nothing.
LineWalk walk_backup_line(const BackupLine& line);

// The stored time text of a local file's last write, truncated to whole seconds; empty
// when there is nothing at the path.
std::string local_file_datetime(const std::string& path);

// The companion folder of a saved web page (a real folder, never a link); empty when none.
std::string html_companion_folder(const std::string& page);

// The largest file a pack member holds (its length is 32 bits).
constexpr uint64_t BACKUP_FILE_SIZE_LIMIT = 0xFFFFFFFFull;

// Walks every line into the planner's input: the local list, the line folders' paths (the
// destination prefix), the lines that plan nothing (each reported once) and the entries
// left out. Lines without a folder id are reported and skipped.
void walk_backup_lines(const std::vector<BackupLine>& lines, const std::string& prefix, PlanInput& input,
                       std::vector<std::string>& skipped_lines, std::vector<std::string>& skipped_entries);
