// The steps of the program's start and end that need no window: the program's own
// temporary folder and single-instance lock in the private temporary base. The settings and
// files that name the store are the client's (client/store_start.h).
#pragma once

#include "client/pack_edit_session.h"

#include <string>
#include <vector>

constexpr const char* PROGRAM_NAME = "Cofferette";

// <private base>/Cofferette/Temp, where the program's temporary files go.
[[nodiscard]] int program_temp_folder(std::string& out);
// Creates the temporary folder (0700, with its parent) and makes it the folder temporary
// names are made in. 1 when it cannot be had; the private base stays in use then.
[[nodiscard]] int prepare_temp_folder(std::string& folder);
// <private base>/Cofferette/Cofferette: the path whose lock keeps one program per user.
[[nodiscard]] int instance_lock_path(std::string& out);

// Whether a name in the temporary folder is one this program makes there: temporary file
// names ("<pid>_<n>.~~~", ".~<pid>_<n>"), pack work folders ("<pack id>-<use>-<n>") with
// their records ("<work folder>.extracted") and the extracted "password_file.xml".
bool is_program_temp_name(const std::string& name);
// Deletes what this program made in the folder (the names above; folders with their
// content, never through a link) and leaves everything else, and the names in keep.
// Returns how many went.
size_t empty_program_temp_folder(const std::string& folder, const std::vector<std::string>& keep = {});

// Files changed in work folders after an earlier run ended are saved by the client's
// recover_work_folders (client/pack_edit_session.h), before the temporary folder is emptied.
// Empties the folder as above, then removes the folder itself when nothing else is left in
// it; work folders with files changed since they were extracted stay, with their records,
// for the next start.
void remove_program_temp_folder(const std::string& folder);
// The program's folder in the private base, once the lock file and every folder in it are
// gone, and then the base when the program made it and it is empty; anything left in them
// keeps them.
void remove_program_home_folder();

// The viewers' work base (platform/temp_base.h) when there is one and it is a folder of this
// user's alone; empty otherwise. Nothing is created: a start only looks there for edits.
std::string existing_work_base();
