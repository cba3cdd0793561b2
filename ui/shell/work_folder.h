// Folders that hold a pack's decrypted files while the user works with them. Each use gets
// a folder of its own in the program's private temporary folder (the pack id, the use and
// a counter; mode 0700), so viewing a pack never deletes files that a drag, the clipboard
// or another dialog still serves. The folder goes when its owner does, on every path,
// unless it was told to keep it.
#pragma once

#include <cstdint>
#include <string>

class WorkFolder {
public:
    WorkFolder() = default;
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    // Makes "<temporary folder>/<pack id>-<use>-<n>". ERR_BAD_PARAMETER for an id that
    // cannot be a file name, ERR_CANT_CREATE_DIR when no folder can be made.
    [[nodiscard]] int create(const std::string& pack_id, const char* use);
    const std::string& path() const { return path_; }
    // Deletes the folder with its content now.
    void remove();
    // Leaves the folder where it is (it holds a file that could not be stored).
    void keep() { kept_ = true; }
    bool kept() const { return kept_; }

private:
    std::string path_;
    bool kept_ = false;
};

// The path of a pack member inside the folder. A name that is empty, absolute, holds NUL
// or a ".." component, or would otherwise leave the folder, is refused (ERR_BAD_PARAMETER).
[[nodiscard]] int member_path_in(const std::string& folder, const std::string& member, std::string& out);

// Where edited files that could not be stored are kept when the user picks no folder:
// "${XDG_DATA_HOME:-~/.local/share}/Quillmark/Cofferette/Recovered", made 0700.
[[nodiscard]] int recovery_folder(std::string& out);

// Copies the file into the folder under its own name, never over an existing file (a
// number is added to the name instead); saved is the new file's path.
[[nodiscard]] int save_copy_into(const std::string& file, const std::string& folder, std::string& saved);

// Copies a decrypted file to target, a new file readable by its owner alone (0600, whatever
// the umask), never over an existing one (ERR_FILE_EXISTS) nor through a link.
[[nodiscard]] int copy_file_private(const std::string& file, const std::string& target);

// A plain file as far as a change by a viewer matters: its time and size.
struct FileMark {
    bool present = false;  // a plain file (not a link) is there
    int64_t mtime_sec = 0;
    int64_t mtime_nsec = 0;
    uint64_t size = 0;
    bool operator==(const FileMark&) const = default;
};
FileMark mark_of(const std::string& path);

// The extension of a file name with its dot (".txt"); empty when the name has none.
std::string extension_of(const std::string& path);
