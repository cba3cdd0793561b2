// What start-up requires of a store before the engine is started on it, shared by the
// desktop's start-up and the command line: the container folder a user names, and the
// required files of the primary container with the holder's name they carry.
#pragma once

#include <string>

// The container folder itself, or its "CofferetteContainer" subfolder when the folder given
// is the one the user picked at creation; the folder given when neither holds a store catalog.
std::string container_folder(const std::string& given);

// The store catalog, the authentication database and the coffer catalog must be in the
// primary container, the first two loadable. 0 with the holder's name from the database;
// 1 with TEXT_REQUIRED_FILE_MISSING and `subject` the missing file's path (the container's
// when a file cannot be read).
[[nodiscard]] int check_store_files(const std::string& primary, std::string& holder, std::string& subject);
