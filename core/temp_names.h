// The program's temporary folder and unique temporary file names. Everything lives under
// the private base (platform/temp_base.h); the program sets its own folder below it.
#pragma once

#include <string>

// The private temporary base, without a trailing '/'. Last error 2 when it is unusable.
[[nodiscard]] int get_system_temp_dir(std::string& out);
// Sets the folder temporary names are made in; it must exist (ERR_BAD_DATA). A trailing '/' is
// removed. An empty folder clears the setting (tests start from a clean state).
[[nodiscard]] int set_temp_dir(const std::string& folder);
// The folder set, or the private base when none is.
[[nodiscard]] int get_temp_dir(std::string& out);

// Whether path names an entry directly inside the temporary folder, spelt as the folder is
// (no "." step, doubled '/' or ".." on the way), by its text alone: where the engine names
// the attachments it answers with. The last error stays as it was.
bool temp_dir_holds(const std::string& path);
// The same, and the entry is a plain file, not a link or a folder: a file the program may
// delete as its own temporary file.
bool temp_dir_holds_file(const std::string& path);

// '<temporary folder>/<process id>_<n>.~~~' naming no existing file; the file is not
// created. Last error 2 when the temporary folder is unknown.
[[nodiscard]] int make_temp_file_name(std::string& out);
// A name of the same form for bytes that never become a file (an attachment handed over in
// memory): no file is looked for, none is made. Last error 2 when the folder is unknown.
[[nodiscard]] int make_temp_name_without_file(std::string& out);
// The same name with its file made at once (exclusively, not through a link, the mode of
// file_create), open for reading and writing in fd: one call where naming and creating
// apart take four. Any thread may call it. Last error 2 when the temporary folder is
// unknown, else ERR_CREATE.
[[nodiscard]] int temp_file_create(std::string& out, int& fd);

// A new temporary file in the temporary folder (0600), open for reading and writing, that
// has no name: a run killed while it holds plain content leaves nothing behind. Where the
// file system has no unnamed files, a named one is made and unlinked at once. ERR_CREATE.
[[nodiscard]] int temp_file_create_unnamed(int& fd);

// Files written beside their target (replaced files, extracted members) are made in the
// target's folder, never in the temporary folder. Where an unnamed file can be named later
// (fd_paths_available) one is made and the name is left empty; else it gets a new name
// ".~<pid>_<n>", which temp_remove_stale recognises. mode as for open (0600 usually). ERR_CREATE.
[[nodiscard]] int temp_create_beside(int dir_fd, unsigned mode, int& fd, std::string& name);
// The same, named ".~<pid>_<n>" from the start: one call, for files that get a name before
// their end anyway (an unnamed file costs a search for a free inode on some file systems).
[[nodiscard]] int temp_create_named_beside(int dir_fd, unsigned mode, int& fd, std::string& name);
// Gives the unnamed file fd a new name ".~<pid>_<n>" in the open folder. ERR_CREATE.
[[nodiscard]] int temp_link_beside(int fd, int dir_fd, std::string& name);

// Whether an open file can be reached by path as "/proc/self/fd/<fd>", the one way without
// extra rights to name an unnamed file or to open it again.
bool fd_paths_available();
// "/proc/self/fd/<fd>".
std::string fd_path(int fd);

// Deletes a folder tree that lies inside the private base or the work base, never following
// a link; a path with "..", or not strictly inside either, fails with ERR_BAD_PARAMETER and
// deletes nothing.
// A missing folder is success. The first failure stops with ERR_DELETE.
[[nodiscard]] int temp_tree_delete(const std::string& folder);

// Removes the temporary files that runs of this program left behind when they were killed:
// "<pid>_<n>.~~~" and ".~<pid>_<n>" in the temporary folder whose process no longer exists.
// Only plain files of this user are removed, never through a link. Called at start.
// Returns how many were removed.
size_t temp_remove_stale();
// The same for the files made beside targets (".~<pid>_<n>" only) in one folder of the
// user's, where a killed run that extracted into it left them.
size_t temp_remove_stale_beside(const std::string& folder);
