// Creating and removing folders.
#pragma once

#include <string>

// Creates every missing folder on the way (their failures ignored), then the folder
// itself; ERR_CREATE when that fails, also when it already exists. Invalid path: ERR_BAD_PARAMETER.
[[nodiscard]] int dir_create(const std::string& path);
// The same with the folder's own mode (parents as above); the umask still applies.
[[nodiscard]] int dir_create(const std::string& path, unsigned mode);
// Removes an empty folder; a missing one is success; ERR_DELETE otherwise. A link is not a folder.
[[nodiscard]] int dir_remove(const std::string& path);

// Creates the missing folders above path (the last component is left alone).
void dir_create_parents(const std::string& path);

// True when path lies inside the private temporary base or the viewers' work base; what is
// made there is made for this user only (folders 0700, files 0600).
bool path_in_temp_base(const std::string& path);
