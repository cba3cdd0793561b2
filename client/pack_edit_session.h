// A pack opened for editing, for every front end: the current pack extracted into a work
// folder of its own, what was extracted written down beside it (so a run that ends before
// the viewers do leaves what the next start compares with), the folder watched for changes,
// the pack built again from it keeping its folders and put in place of the old one, and,
// when that cannot be done, the edits copied where the user says, else into the recovery
// folder, else the work folder kept. Edits are never dropped. The front end only asks its
// questions and shows progress.
#pragma once

#include "client/local_sources.h"
#include "client/pack_order.h"
#include "client/work_folder.h"
#include "codec/progress.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace DataMan {

// A viewer that returns this soon most likely handed the file to a program already running.
constexpr int64_t QUICK_VIEWER_MS = 2000;

class PackEditSession {
public:
    PackEditSession() = default;
    PackEditSession(const PackEditSession&) = delete;
    PackEditSession& operator=(const PackEditSession&) = delete;

    // Starts on the current pack as it is now (its id, title and method) with a new work
    // folder for the use at the place (ERR_CANT_CREATE_DIR, ERR_BAD_PARAMETER for an id that
    // cannot name a folder).
    [[nodiscard]] int begin(const char* use, WorkPlace place);
    // Makes the session one of a pack of one file, stored back from this member (its stored
    // name); without it the whole work folder is the pack. A name that would leave the work
    // folder is refused (ERR_BAD_PARAMETER).
    [[nodiscard]] int take_member(const std::string& member);

    // Fills the work folder: the pack fetched and extracted under the held coffer key (the
    // fetched file removed on every path).
    [[nodiscard]] int extract(ProgressCallback progress);
    // Fills it by the front end's own extraction (an export with its checks); on a failure
    // the work folder is emptied so a later try starts afresh.
    using Extractor = std::function<int(const std::string& folder)>;
    [[nodiscard]] int extract_with(const Extractor& extractor);

    // Remembers the time and size of every extracted file and writes the record
    // ("<work folder>.extracted") the next start compares with. Without the record an edit
    // made after this run could not be recovered, so no viewer may be given the files: 1
    // then, with the code (the work folder goes with the session).
    [[nodiscard]] int record_extracted();

    // Notes how long the viewer given a file of the work folder ran. True when it returned
    // so soon that it most likely handed the file to a program still running, which may
    // change it later: the user is to finish there before the folder is compared.
    bool note_viewer_run(const std::string& file, int64_t run_ms);
    // The files so handed on, each once, in the order they were viewed.
    const std::vector<std::string>& handed_on() const { return handed_on_; }

    // Files of the work folder whose time or size differs from the extraction, and files
    // that were not extracted: paths relative to the work folder. 1 when the folder cannot
    // be listed whole (ERR_OPEN, ERR_READ): what it hides may have changed.
    [[nodiscard]] int changed_files(std::vector<std::string>& out) const;
    // Whether the member of a pack of one file was changed (it is still a plain file).
    bool member_changed() const;
    // New or changed files beside the member of a pack of one file (a viewer's "Save As"):
    // the pack has no place for them, so they are saved as edits that could not be stored.
    // Paths relative to the work folder; 1 when the folder cannot be listed whole.
    [[nodiscard]] int files_beside_member(std::vector<std::string>& out) const;
    // An extracted file no longer in the work folder (relative path); empty when none.
    std::string first_missing_file() const;

    // What the work folder holds, under the rule every front end applies to names and links.
    // A pack built without what the rule leaves out would lose files or give them back
    // under other names: left_out names them and 1 (ERR_BAD_PARAMETER) says not to store.
    [[nodiscard]] int check_storable(std::vector<LeftOut>& left_out);
    // Builds the pack again from the work folder (the member, or every top-level entry as it
    // is, a folder as a folder) under the pack's title, owner and method, and replaces the
    // pack with it. The pack may have gone or changed meanwhile: ERR_OPEN, nothing stored.
    [[nodiscard]] int store(ProgressCallback progress);

    // Saves the edits that could not be stored: into the chosen folder (empty: none chosen),
    // else into the recovery folder, else the work folder stays where it is. saved names
    // the copy (the member's copy when it is all there is to save, else the new folder
    // holding the changed files, without a member already stored) or what stayed. A work
    // folder that cannot be listed whole stays as it is. Returns whether it was kept.
    bool save_edits(const std::string& chosen, std::string& saved);

    // Removes the work folder and its record now, unless it was kept.
    void end();

    const std::string& pack_id() const { return pack_id_; }
    const std::string& title() const { return title_; }
    const std::string& folder() const { return work_.path(); }
    // The member's path in the work folder; empty for a whole pack.
    const std::string& member_path() const { return member_path_; }
    bool kept() const { return work_.kept(); }

private:
    std::string pack_id_;
    std::string title_;
    std::string owner_;
    int compress_ = 1;
    std::string member_path_;
    bool member_stored_ = false;
    WorkFolder work_;
    std::map<std::string, FileMark> extracted_;  // by path relative to the work folder
    std::vector<LocalSource> sources_;
    std::vector<std::string> handed_on_;
};

}  // namespace DataMan

// What a start found of files changed in work folders after an earlier run ended.
struct WorkRecovery {
    // The new folders of the recovery folder the changed files were copied into.
    std::vector<std::string> saved;
    // Work folders whose changes could not be copied: they stay whole for the next start.
    std::vector<std::string> kept;
    // Their names and their records' names, for the temporary folder's clean-up to leave.
    std::vector<std::string> kept_names;
};

// "<8 characters>-<store id>-<use>-<n>", the name of a work folder.
bool is_work_folder_name(const std::string& name);

// The work folders in the folder (their names) with files changed since their record was
// made.
std::vector<std::string> edited_work_folder_names(const std::string& folder);

// Looks at the work folders an earlier run left in the folder (it ended or was killed while
// a viewer still had a file). Where a file changed after the pack was extracted (time or size
// differs from the work folder's record, or a file is new), the changed files are copied
// into a new folder of the recovery folder named after the pack (0700, files 0600). Folders
// without a record never had a file opened by a viewer.
WorkRecovery recover_work_folders(const std::string& folder);
