// What the create pack dialog collects: the typed file list of the new pack, one entry per
// row in the order the user added them (files, folders with their whole tree walked, a
// saved web page with its companion folder), the number of files and their total size,
// counted in 64 bits. Rows are told apart by their short name, letter case ignored.
#pragma once

#include "client/local_sources.h"
#include "client/pack_order.h"
#include "core/time_value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CreatePackList {
public:
    // A pack's files stay below 2 GB; a single file of that size or more, and a folder whose
    // tree holds more, is refused when it is added.
    static constexpr uint64_t SIZE_LIMIT = uint64_t{1} << 31;

    enum class Added {
        ADDED,    // a row was appended
        SKIPPED,  // missing, not the right kind, without a time, or a row of that name exists
        TOO_BIG,  // refused for its size; nothing appended
        REFUSED,  // it may not go into a pack, or cannot be read (named in the left-out list)
    };

    struct Row {
        bool dir = false;
        std::string short_name;
        std::string full_name;
        Timestamp time = 0;
        uint64_t size = 0;   // the file's size, or the bytes of the folder's tree
        uint64_t files = 1;  // 1 for a file, the files of the folder's tree
    };

    CreatePackList() = default;
    CreatePackList(const CreatePackList&) = delete;
    CreatePackList& operator=(const CreatePackList&) = delete;

    // A file that exists and is no folder; a saved web page brings its companion folder
    // (with the page's time) unless a row of that name exists already. Names and files go
    // in under the rule every front end shares (local_sources).
    Added add_file(const std::string& path);
    // A folder that exists and has a time; its tree is walked now (links, pipes, devices,
    // refused names and what cannot be read are left out). time, when given, stands for the
    // folder's own last-write time.
    Added add_folder(const std::string& path, std::optional<Timestamp> time = std::nullopt);
    // What the adds since the last call left out, and why; the list is emptied.
    std::vector<DataMan::LeftOut> take_left_out();
    // Removes the row; a saved web page takes its companion folder's row with it. Returns
    // false for a row that does not exist.
    bool remove(size_t row);

    size_t row_count() const { return rows_.size(); }
    Row row(size_t index) const;
    // The row whose short name is exactly name; -1 when none.
    int find_exact(const std::string& name) const;

    uint64_t file_count() const { return file_count_; }
    uint64_t total_size() const { return total_size_; }
    // The pack can be built: at least one row, and 0 < total < SIZE_LIMIT.
    bool sizes_allow_build() const;

    // The order of the pack, as the pack builder takes it (the owner left to the builder).
    DataMan::PackOrder order(const std::string& title, int compress) const;

private:
    bool has_short_name(const std::string& name) const;
    Added append_folder(const std::string& path, const std::string& short_name, Timestamp time);
    void drop_row(size_t row);

    struct Entry {
        Row row;
        DataMan::PackEntry packed;
    };
    std::vector<Entry> rows_;  // in list order
    std::vector<DataMan::LeftOut> left_out_;
    uint64_t file_count_ = 0;
    uint64_t total_size_ = 0;
};

// The last path component; a trailing '/' is ignored.
std::string short_name_of(const std::string& path);
