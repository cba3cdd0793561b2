// The restore list of one backup definition: every pack that its runs left below the
// destination's line folders, mapped to the local file it came from. Building it reads
// the cached catalog and the definition only; it touches neither the disk nor the engine.
// Titles come from outside (any client of the coffer may set them), so each one must be a
// plain name before it becomes a path component, and the result must stay inside the
// line's local folder.
#pragma once

#include "client/backup_definition.h"
#include "core/xml_document.h"

#include <string>
#include <vector>

struct RestoreItem {
    std::string pack_id;
    std::string title;
    std::string file_datetime;         // the stored time of the pack's first file
    std::string line_folder;           // the line's local folder
    std::vector<std::string> folders;  // the sub folder names from the line's folder down
    std::string fullfilename;          // the local file: line folder, sub folder names, title
};

// A pack the run does not restore, and why. `unsafe` marks a name or place that must not
// become a path (the run reports it as failed); the others are left out by design: packs
// below a folder that belongs to no line, and lines whose folder is not a path of this
// system.
struct RestoreSkip {
    std::string pack_id;
    std::string reason;
    bool unsafe = false;
    // The pack's description does not read, or no container holds a whole copy of its file:
    // the reason names the pack, and the run goes on with the others.
    bool damaged = false;
};

// A pack skipped as damaged, named by its message.
RestoreSkip damaged_skip(const std::string& pack_id, bool file_lost = false);
// How many of the skipped packs were damaged.
int damaged_count(const std::vector<RestoreSkip>& skipped);

// The packs (folders are not items) below the destination prefix, in catalog order, with
// their local files; the skipped ones go to `skipped`. `catalog` is the "coffer_catalog"
// element, `lines` the definition's lines.
void build_restore_list(const xml::node* catalog, const std::vector<BackupLine>& lines,
                        const std::string& prefix, std::vector<RestoreItem>& items,
                        std::vector<RestoreSkip>& skipped);
