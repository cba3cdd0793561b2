// The backup planner: a pure function from the coffer list (what the destination holds)
// and the local list (what the line folders hold) to the plan of deletions and new items.
// One order everywhere: ASCII letters folded to lower case, then raw bytes as tie-break.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// One item of the coffer list, the local list or the plan.
struct PlanItem {
    std::string path;
    std::string pack_id;
    std::string pack_type;  // "pack" or "folder"
    std::string title;
    std::string file_datetime;
    uint64_t file_size = 0;
    bool has_file_size = false;
    std::string file_path;  // local folder below the line's folder ("" directly inside)
    std::string fullfilename;
    std::string long_title;
    std::string command;  // "delete" or "new" (plan only)
    std::string pack_info;
    std::string parent_id;

    bool is_folder() const { return pack_type == "folder"; }
};

// <0, 0, >0: ASCII letters folded to lower case first, then the raw bytes.
int compare_long_titles(std::string_view a, std::string_view b);
// The folded key (only A..Z lowered) the look-ups hash by.
std::string fold_long_title(std::string_view title);
// Sorts a list in that order (stable).
void sort_by_long_title(std::vector<PlanItem>& items);

struct PlanInput {
    std::vector<PlanItem> coffer;  // items below the line folders, long titles set
    std::vector<PlanItem> local;   // items of every walked line, long titles set
    // Catalog path of each line folder id (the parent of items directly in a line).
    std::map<std::string, std::string> line_folder_paths;
    // Line folders whose walk failed or was not made: nothing is planned inside them.
    std::set<std::string> frozen_line_folders;
};

struct BackupPlan {
    std::vector<PlanItem> items;  // in plan order
};

// Sort, empty-folder rule, merge, and the parents of new folders. New folders get no
// pack_info here (the run encrypts it); new folders whose parent is not known yet keep
// an empty path (the engine resolves it from the plan).
BackupPlan make_backup_plan(PlanInput input);

// After the engine's answer: every new pack without a path gets its parent from its long
// title (line folder, else a folder of the coffer list or a new folder of the plan). A pack
// whose parent cannot be found keeps an empty path; the run does not send it.
void resolve_pack_parents(std::vector<PlanItem>& plan, const std::vector<PlanItem>& coffer,
                          const std::map<std::string, std::string>& line_folder_paths);
