// Folders that hold a pack's decrypted files while the user works with them. Each use gets
// a folder of its own (the pack id, the use and a counter; mode 0700), so viewing a pack
// never deletes files that a drag, the clipboard or another dialog still serves: in the
// program's private temporary folder, or, for files handed to a viewer, in the private work
// base on disk (platform/temp_base.h), where an edit outlives a logout or a power cut. The
// folder goes when its owner does, on every path, unless it was told to keep it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Where a work folder is made.
enum class WorkPlace {
    temporary,  // the program's temporary folder
    viewer,     // the private work base: a viewer may still save into it after this run ends
};

class WorkFolder {
public:
    WorkFolder() = default;
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    // Makes "<temporary folder or work base>/<pack id>-<use>-<n>". ERR_BAD_PARAMETER for an
    // id that cannot be a file name, ERR_CANT_CREATE_DIR when no folder can be made.
    [[nodiscard]] int create(const std::string& pack_id, const char* use,
                             WorkPlace place = WorkPlace::temporary);
    const std::string& path() const { return path_; }
    // Deletes the folder with its content now.
    void remove();
    // Leaves the folder where it is (it holds a file that could not be stored).
    void keep() { kept_ = true; }
    bool kept() const { return kept_; }
    // Writes down, beside the folder (its path + EXTRACTED_SUFFIX, 0600), the time and size
    // of every file now in it and the pack's title: what the next start compares with when
    // this run ends before the viewers do. Called once the pack is extracted.
    [[nodiscard]] int record_extracted(const std::string& title);

private:
    std::string path_;
    bool kept_ = false;
};

// The folder a work folder of the place is made in (for messages); empty when unknown.
std::string work_place_folder(WorkPlace place);

// The record of what a work folder held when it was filled: "<work folder>.extracted".
constexpr const char* EXTRACTED_SUFFIX = ".extracted";

// The path of a pack member inside the folder. A name that is empty, absolute, holds NUL
// or a ".." component, or would otherwise leave the folder, is refused (ERR_BAD_PARAMETER).
[[nodiscard]] int member_path_in(const std::string& folder, const std::string& member, std::string& out);

// Where edited files that could not be stored are kept when the user picks no folder:
// "${XDG_DATA_HOME:-~/.local/share}/Quillmark/Cofferette/Recovered", made 0700.
[[nodiscard]] int recovery_folder(std::string& out);

// Copies the file into the folder under its own name, never over an existing file (a
// number is added to the name instead); saved is the new file's path.
[[nodiscard]] int save_copy_into(const std::string& file, const std::string& folder, std::string& saved);

// A new folder in parent named name, or "name (n)" when that is taken; made 0700.
[[nodiscard]] int make_new_folder(const std::string& parent, const std::string& name, std::string& made);

// Copies the files (paths relative to from) into a new folder in parent (make_new_folder),
// keeping their folders, so two files of one name in different folders both survive.
// Folders 0700, files 0600: they hold decrypted content.
[[nodiscard]] int copy_edits(const std::string& from, const std::vector<std::string>& files,
                             const std::string& parent, const std::string& name, std::string& made);

// The name of the folder edits of a pack are saved in: its title where that can be a
// folder name with room for a number, else its id.
std::string saved_folder_name(const std::string& title, const std::string& pack_id);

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

// The plain files under a folder and their marks, by path relative to it. A folder in it
// that cannot be listed hides what it holds: 1 then (ERR_OPEN, ERR_READ), never a part.
[[nodiscard]] int marks_under(const std::string& folder, std::map<std::string, FileMark>& out);
// Files under the folder whose mark differs from the one recorded, and files not recorded:
// paths relative to the folder. 1 when the folder cannot be listed whole: what is not seen
// may have changed.
[[nodiscard]] int changed_since(const std::string& folder, const std::map<std::string, FileMark>& recorded,
                                std::vector<std::string>& out);

// Reads a record written by WorkFolder::record_extracted: the marks and the pack's title
// (empty when it was none that could name a folder). 1 when there is none or it is not one.
[[nodiscard]] int read_extracted_record(const std::string& record, std::map<std::string, FileMark>& marks,
                                        std::string& title);

// The extension of a file name with its dot (".txt"); empty when the name has none.
std::string extension_of(const std::string& path);
