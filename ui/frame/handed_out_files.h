// The files a drag handed to another program, remembered so that a move can be checked
// before the pack goes: every plain file's size and SHA-1, and a second name (a hard link
// in a folder of the program's own) that keeps reaching the very file wherever the
// receiver renamed it. A file is whole where it was dropped when that second name shows
// the file still has another name and the content it was exported with. A receiver that
// copied the file to another disk and removed ours, or changed it, leaves no such proof:
// the pack is not deleted then.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class HandedOutFiles {
public:
    // Records the plain files under the entries (full paths, files or folders), linking each
    // into links_folder, which must lie on the same disk. 1 when a file could not be read
    // or linked, or an entry is neither a plain file nor a folder: nothing proves them then.
    [[nodiscard]] int record(const std::vector<std::string>& entries, const std::string& links_folder);
    // True when something was recorded and every recorded file still has a name besides
    // its link and holds the size and digest it was exported with.
    bool all_whole() const;

private:
    struct Handed {
        std::string link;  // the second name in links_folder
        uint64_t size = 0;
        std::string digest;  // 20 bytes
    };
    [[nodiscard]] int record_entry(const std::string& path, const std::string& link);

    std::vector<Handed> files_;
    bool recorded_ = false;
};

// The SHA-1 of a plain file's content (not through a link); empty when it cannot be read.
std::string file_digest(const std::string& path);
