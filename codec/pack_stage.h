// The target side of a pack extraction, in stages: every member's path is checked before
// anything is written; each member is decoded into a temporary file beside its target; all
// are renamed into place only at the end. Until then a failure removes the temporary files
// and the folders this extraction made, so the target folder stays as it was.
// Folders are always reached from the target folder one part at a time without following
// a link, so nothing planted on the way while the extraction runs can steer a write; each
// is opened once and its handle kept for the extraction (up to a bound), and the members
// are made relative to it.
#pragma once

#include <sys/stat.h>
#include <cstddef>
#include <ctime>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class PlacementBatch;

class PackStage {
public:
    struct Member {
        std::string name;       // the normalised stored name, "/" between folder levels
        std::string temp_name;  // the temporary file beside it, once made
        bool replaces = false;  // a file of that name is there already
        bool decoded = false;   // the temporary file holds the whole member
        // Its folder part ("" for the target folder itself) and its file name, cut from the
        // name when needed: a pack of many members holds no second copy of every name.
        std::string folder() const;
        std::string leaf() const;
    };

    PackStage() = default;
    PackStage(const PackStage&) = delete;
    PackStage& operator=(const PackStage&) = delete;
    ~PackStage();  // rolls back whatever was not put in place

    // Checks every name (already known safe) against the others and the disk: two members
    // with one name, or a name that another uses as a folder, are bad data (ERR_BAD_DATA); a link
    // or something not a folder on the way, or a folder or link where a file would go,
    // is ERR_CREATE. Nothing is written.
    [[nodiscard]] int plan(const std::string& root, std::vector<std::string> names);
    // The target folder as the caller holds it open (reached without following a link),
    // used instead of opening it by its name; the caller keeps it open until the stage is
    // done and closes it. Before plan.
    void use_open_root(int dir_fd) { given_root_fd_ = dir_fd; }
    // Makes the target folder and the missing folders on the members' way (0700). ERR_CREATE.
    [[nodiscard]] int make_folders();
    // A new temporary file beside member i, opened for writing (0600): without a name where
    // the file system allows, so a killed run leaves no part of it behind. ERR_CREATE.
    [[nodiscard]] int create_temp(size_t i, int& fd);
    // Names the temporary file of a member that decoded completely, so it can wait for the
    // end of the extraction closed. ERR_CREATE.
    [[nodiscard]] int keep_temp(size_t i, int fd);
    // Puts every decoded member in place: all of them flushed to the disk first, their
    // folders after, each time with one flush of every file system they lie on (syncfs).
    // Members not decoded are dropped. ERR_WRITE for a failed flush, ERR_RENAME for a failed
    // rename.
    [[nodiscard]] int commit();
    // Hands every decoded member to the batch of a run that extracts many packs, which puts
    // them in place with the others at the run's end; nothing is flushed here. ERR_WRITE.
    [[nodiscard]] int hand_over(PlacementBatch& batch);
    // Temporary files get their name when made: for members that wait for a run's end
    // named anyway, the unnamed file and its later naming cost more than they save.
    void name_temps_at_once() { named_temps_ = true; }
    // Removes the temporary files and the now-empty folders this extraction made; when
    // nothing was put in place, the folders on the way get their times back too.
    void rollback();

    const Member& member(size_t i) const { return members_[i]; }
    Member& member(size_t i) { return members_[i]; }
    size_t size() const { return members_.size(); }
    std::string final_path(size_t i) const;

private:
    // A folder's handle: kept by the stage (owned false) or the caller's to close.
    struct Folder {
        int fd = -1;
        bool owned = false;
        Folder() = default;
        Folder(int f, bool o) : fd(f), owned(o) {}
        Folder(Folder&& other) noexcept : fd(other.fd), owned(other.owned) { other.owned = false; }
        Folder(const Folder&) = delete;
        Folder& operator=(const Folder&) = delete;
        ~Folder();
    };
    Folder open_folder(const std::string& folder) const;  // fd -1 on failure
    Folder open_folder_locked(const std::string& folder) const;
    std::string root_parent() const;
    void close_folders();
    [[nodiscard]] int flush_volumes(const std::set<std::string>& folders) const;
    void drop_temps();
    void note_times(const std::string& folder, const struct stat& st);
    void restore_times();

    struct FolderTimes {
        std::string folder;
        timespec accessed;
        timespec modified;
    };

    std::string root_;
    bool root_made_ = false;
    bool root_found_ = false;  // the plan found the target folder
    int given_root_fd_ = -1;   // see use_open_root
    std::vector<Member> members_;
    std::vector<std::string> missing_;                           // folders to make, outermost first
    std::vector<std::string> made_;                              // folders made, outermost first
    std::vector<FolderTimes> times_;                             // existing folders on the way, as they were
    bool placed_ = false;                                        // a member was put in place
    bool named_temps_ = false;                                   // see name_temps_at_once
    mutable std::mutex folders_mutex_;                           // workers make their members' files at once
    mutable std::unordered_map<std::string, int> open_folders_;  // kept handles, by folder
};
