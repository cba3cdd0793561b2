// The files of a run that extracts many packs into one tree (a restore), decoded beside
// their places and put there together at the run's end: one flush of every file system
// they lie on, all the renames, one flush more. Two flushes per run whatever the number of
// packs, with the guarantee of a single extraction: no file is replaced by one that is not
// on the disk yet.
#pragma once

#include <sys/types.h>
#include <cstddef>
#include <ctime>
#include <string>
#include <unordered_set>
#include <vector>

// What stood where a file is to go when its extraction was planned: nothing, or a plain file
// with this inode, size and modification time.
struct PlannedOver {
    bool file = false;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified {};
};

class PlacementBatch {
public:
    PlacementBatch() = default;
    PlacementBatch(const PlacementBatch&) = delete;
    PlacementBatch& operator=(const PlacementBatch&) = delete;
    ~PlacementBatch();  // removes the files never put in place

    // A whole file waiting under temp_name in folder (relative to root, "" for root itself;
    // reached one part at a time without following a link), to be renamed to leaf.
    void add(const std::string& root, const std::string& folder, std::string temp_name, std::string leaf,
             PlannedOver over = {});
    // A place where something else stands by the run's end than its extraction found (a file
    // written there meanwhile, or one changed since) keeps it: the file waiting beside is
    // removed, and its place named in kept(). For a run that must not replace work done while
    // it ran; without it every file goes to its place.
    void keep_places_changed_meanwhile() { keep_changed_ = true; }
    const std::vector<std::string>& kept() const { return kept_; }
    // Notes the file system of an open folder (key names it; a key seen before costs nothing),
    // so the flushes reach it. ERR_WRITE when the folder cannot be examined.
    [[nodiscard]] int note_folder(const std::string& key, int dir_fd);

    // Flushes, renames in the order the files were added (a later file of one name wins),
    // flushes again. A failed first flush puts nothing in place (ERR_WRITE); a failed rename
    // stops there (ERR_RENAME), what was renamed before it is flushed all the same. The files
    // not put in place are removed.
    [[nodiscard]] int commit();
    // Removes the files not put in place.
    void rollback();

    size_t pending() const { return entries_.size(); }

private:
    struct Entry {
        std::string root;
        std::string folder;
        std::string temp_name;
        std::string leaf;
        PlannedOver over;
    };
    // The folder of an entry, opened when it differs from the last one asked for.
    class FolderCursor;

    [[nodiscard]] int flush() const;
    void close_volumes();

    std::vector<Entry> entries_;
    bool keep_changed_ = false;
    std::vector<std::string> kept_;
    std::unordered_set<std::string> noted_;
    std::vector<dev_t> devices_;
    std::vector<int> volume_fds_;  // one open folder per file system, for its flush
};
