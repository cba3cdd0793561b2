// A file being written to its final place: created beside its final name (0600, never
// through a symlink) and renamed over it only when complete, so a failed or cancelled
// run leaves whatever was there before. Stored names from outside are checked before they
// become a path inside the target folder.
#pragma once

#include "core/replacing_file.h"
#include "core/time_value.h"

#include <string>
#include <vector>

// The one rule for stored names, applied when compressing, packing, decompressing and
// extracting. A '\\' in a name made elsewhere separates folders like '/'.
std::string stored_name_normalised(std::string name);
// True when a stored name may become a relative path inside a folder once normalised: not
// empty, not absolute, no empty, "." or ".." part, no part over 255 bytes, no NUL or other
// control character. Anything else, ':' included, is an ordinary character here.
bool stored_name_is_safe(const std::string& name);

class RestoreTarget {
public:
    RestoreTarget() = default;
    RestoreTarget(const RestoreTarget&) = delete;
    RestoreTarget& operator=(const RestoreTarget&) = delete;
    ~RestoreTarget() = default;  // removes an unfinished file

    // The target is the stored name inside folder; its subfolders are created (0700).
    // ERR_BAD_DATA for an unsafe name, ERR_CREATE when a folder or the file cannot be created.
    [[nodiscard]] int open_in_folder(const std::string& folder, const std::string& stored_name);
    // The target is the path itself; missing folders on the way are created. ERR_CREATE.
    [[nodiscard]] int open_path(const std::string& path);

    // The unfinished file, for writing.
    int handle() const { return file_.handle(); }
    // Whether something already exists under the final name.
    bool final_exists() const;
    const std::string& final_path() const { return final_path_; }
    // Empties the unfinished file to start over.
    [[nodiscard]] int restart();
    // Sets the last-write time (when not 0; else ERR_MODIFY), flushes the file and renames it over
    // the final name, then flushes the folder. ERR_WRITE / ERR_RENAME.
    [[nodiscard]] int commit(Timestamp mtime);
    // Removes the unfinished file now.
    void discard() { file_.discard(); }

private:
    ReplacingFile file_;
    std::string final_path_;
};
