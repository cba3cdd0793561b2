// A local folder removed whole, for the front ends' own folders (temporary and work
// folders): links inside are removed, never followed.
#pragma once

#include <string>

// Every file and sub-folder, then the folder itself (a missing folder counts as removed).
// The first failing deletion stops: ERR_DELETE.
[[nodiscard]] int remove_folder_tree(const std::string& folder);
