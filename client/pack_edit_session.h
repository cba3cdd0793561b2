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

// What a window asks and shows while a pack is edited; the session keeps the order of the
// steps, so every window protects the user's edits the same way.
class EditFront {
public:
    virtual ~EditFront() = default;
    // Extracts the pack into the folder with the window's checks (free space, unsafe names),
    // having said what stopped it: 0, or 1 with the code.
    virtual int extract_into(const std::string& folder) = 0;
    // The extraction could not be written down: no viewer starts.
    virtual void record_failed(const std::string& folder, int code) = 0;
    // A file to view, or one that went from the work folder, is not there.
    virtual void file_missing(const std::string& file) = 0;
    // Runs a program on the file (the member's stored name for the questions) and waits for
    // it: how long it ran in milliseconds, or -1 when none ran (none chosen, or it failed to
    // start, said).
    virtual int64_t run_viewer(const std::string& file, const std::string& member) = 0;
    // Viewers that returned at once: the user finishes there before anything is compared.
    virtual void finish_in_viewers(const std::vector<std::string>& files) = 0;
    // What the work folder holds that no pack may take, named.
    virtual void left_out(const std::vector<LeftOut>& left_out) = 0;
    // Runs the store under the window's progress display.
    virtual int storing(const std::function<int(ProgressCallback)>& store) = 0;
    // Where the edits that could not be stored go (empty: no choice); one_file: they are the
    // member alone.
    virtual std::string choose_save_folder(bool one_file) = 0;
    virtual void saved(const std::string& where, bool one_file) = 0;
};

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

    // The steps of an edit, in the order that keeps the user's edits, each asking and showing
    // through the window's front. Extracts the pack by the front's extraction (with its
    // checks) and writes down what came out; on a failure the work folder goes.
    [[nodiscard]] int extract_for_edit(EditFront& front);
    // Gives the file of the member (its stored name) to a viewer and waits for it; 1 when the
    // file is not there or no viewer ran.
    [[nodiscard]] int view(const std::string& member, EditFront& front);
    // Compares the work folder with the extraction, stores what changed, saves what could
    // not be stored where the front says, and removes the work folder unless it had to stay.
    void finish(EditFront& front);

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
    // Whether the work folder holds the extracted pack, written down, for the viewers.
    bool extracted() const { return recorded_; }
    // Whether a viewer given a file by view() is still running: nothing may be compared or
    // removed before it returns.
    bool viewing() const { return viewing_; }
    const std::string& title() const { return title_; }
    const std::string& folder() const { return work_.path(); }
    // The member's path in the work folder; empty for a whole pack.
    const std::string& member_path() const { return member_path_; }
    bool kept() const { return work_.kept(); }

private:
    // Stores the changes of a whole pack: 1 (said) when a file went or what is there may
    // not be packed, or when the store failed.
    int store_whole(EditFront& front);

    std::string pack_id_;
    std::string title_;
    std::string owner_;
    int compress_ = 1;
    std::string member_path_;
    bool member_stored_ = false;
    bool recorded_ = false;
    bool viewing_ = false;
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
