// The program's private temporary base. Decrypted content passes through here, so the
// folder must be ours alone: a real folder (not a link), owned by this user, that nobody
// else may write in. Where it is, first match:
// - the folder named by COFFERETTE_TMP_DIR (then nothing else is tried);
// - "$XDG_RUNTIME_DIR/cofferette", when the runtime folder is ours and 0700 (the system
//   makes it private and no other user can create names in it);
// - "${TMPDIR:-/tmp}/cofferette-<uid>", the usual name in the shared folder (a TMPDIR that
//   is not an absolute path counts as unset);
// - when another user took that name first (or it is a link, or open to others): a fresh
//   "${TMPDIR:-/tmp}/cofferette-<uid>-XXXXXX" of ours, found again by the next run by its
//   prefix and its owner.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The checked base folder, created when missing. 1 and errno when none can be had; then
// temp_base_refusal says why.
[[nodiscard]] int temp_base_dir(std::string& out);

// Where the base is, without creating anything (to decide how private a new file or
// folder must be).
std::string temp_base_path();

// Why a folder could not be the base.
enum class TempBaseFault {
    none,
    foreign,         // it belongs to another user
    link,            // it is a symbolic link
    not_folder,      // it is something other than a folder
    open_to_others,  // ours, but others may write in it
    cannot_create,   // it is missing and cannot be made (error says why)
};

struct TempBaseRefusal {
    std::string folder;
    TempBaseFault fault = TempBaseFault::none;
    uid_t owner = 0;  // of the folder, or of its parent when it is missing
    int error = 0;    // errno of the last attempt
};

// Why the last temp_base_dir that failed found no base: the usual folder's fault when it
// was in the way, else the last one met.
TempBaseRefusal temp_base_refusal();

// Every base of this user that exists now and is safe, the current one first: where runs
// that ended (or were killed) may have left their folders. With COFFERETTE_TMP_DIR set,
// that folder alone.
std::vector<std::string> temp_base_all();

// Where files handed to a viewer wait while it has them, with the records of what was
// extracted: on disk, so an edit saved in the viewer after this run ended (killed, a power
// cut, a logout, which empties the runtime folder) is still there for the next start.
// "<COFFERETTE_TMP_DIR>/Work" when that is set, else
// "${XDG_CACHE_HOME:-~/.cache}/Quillmark/Cofferette/Work". Like the base, a folder of this
// user's alone, and so is every folder on the way from the cache home (or COFFERETTE_TMP_DIR)
// down: each is made 0700 where missing, a link, something other than a folder or another
// user's folder is refused, one of ours open to others is closed. The cache home itself may
// be a link (the user's own setting), to a folder of this user's.
// 1 and errno when it cannot be had; then work_base_refusal says why.
[[nodiscard]] int work_base_dir(std::string& out);
// Why the last work_base_dir that failed found no work base (the folder on the way that is in
// the way); no fault after one that succeeded.
TempBaseRefusal work_base_refusal();
// Where it is, without creating anything; empty when there is no home folder to put it in.
std::string work_base_path();
// Whether COFFERETTE_TMP_DIR names the base: a folder of the user's, never removed.
bool temp_base_named();
