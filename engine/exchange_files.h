// Files the exchange and the engine need: the program's temporary folder, fresh names in
// it, and creating and deleting plain files. A stand-in over POSIX until the core file
// helpers arrive; callers see only these few operations.
#pragma once

#include <string>

namespace exchange_files {

// The private base for temporary files: $COFFERETTE_TMP_DIR, else
// ${TMPDIR:-/tmp}/cofferette-<uid>, created 0700 and checked to be our own real folder.
// Empty when it cannot be had.
std::string system_temp_dir();
// The program's temporary folder, where exchange and attachment files live.
std::string temp_dir();

// A name in the temporary folder that no file has yet: "<pid>_<n>.~~~". Empty when the
// folder is unknown.
std::string make_temp_file_name();

// Creates a new file for reading and writing (mode 0600, never through a link); -1 with
// 10305 when it cannot be created.
int create_file(const std::string& path);
// Deletes a file; a missing file is no failure.
int delete_file(const std::string& path);
// Creates a folder with its missing parents (mode 0700); 10305 when it does not exist after.
int make_dirs(const std::string& path);

// True when path names a regular file (not a link) directly inside the temporary folder.
bool is_own_temp_file(const std::string& path);

}  // namespace exchange_files
