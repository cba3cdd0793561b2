// The front ends' own local folders (temporary and work folders, the engine's folders of a
// run) removed when they are done with.
#pragma once

#include <string>

// Every file and sub-folder, then the folder itself (a missing folder counts as removed).
// The first failing deletion stops: ERR_DELETE.
[[nodiscard]] int remove_folder_tree(const std::string& folder);

// The engine's folders of this run (log, control, state), each only if nothing is left in
// it; called once the session is closed.
void remove_engine_folders_left_empty();
