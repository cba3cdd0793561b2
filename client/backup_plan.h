// The backup planner: a pure function from the coffer list (what the destination holds)
// and the local list (what the line folders hold) to the plan of deletions and new items.
// One order everywhere: ASCII letters folded to lower case, then raw bytes as tie-break.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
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
    // Coffer items: the size the pack records for its file, when it records one. Stored
    // times have whole seconds, so a file rewritten within the second it was stored in
    // shows only in its size.
    std::optional<uint64_t> stored_file_size;
    std::string file_path;  // local folder below the line's folder ("" directly inside)
    std::string fullfilename;
    std::string long_title;
    std::string command;  // "delete" or "new" (plan only)
    std::string pack_info;
    std::string parent_id;
    // Plan only: a "delete" of a changed file waits until its replacement (the next item)
    // has arrived; a "new" item whose parent folder is new too names that folder's index.
    bool deferred = false;
    int parent_index = -1;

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
    // Folded long titles of local entries left out on purpose (too large to pack): their
    // coffer copies stay.
    std::set<std::string> kept_long_titles;
};

struct BackupPlan {
    std::vector<PlanItem> items;  // in plan order
};

// Sort, empty-folder rule, merge, and the parents of new items. New folders get no
// pack_info here (the run encrypts it). A new item whose parent is a new folder too keeps
// an empty path and names the parent's index (the engine resolves folders from the plan;
// packs get theirs from resolve_new_parents).
BackupPlan make_backup_plan(PlanInput input);

// After the engine's answer: every new pack without a path takes its new parent's path and
// id. A pack whose parent got no id keeps an empty path; the run does not send it.
void resolve_new_parents(std::vector<PlanItem>& plan);
