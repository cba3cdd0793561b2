// What the file system says about a path: existence, FileStat, sizes, times, the program's
// own attribute flags and free space. Timestamps are 64-bit counts of 100 ns since 1601 UTC.
#pragma once

#include <cstdint>
#include <string>

enum FileAttributeFlags : uint32_t {
    FILE_ATTR_ARCHIVE = 1,  // every regular file (Linux keeps no archive bit)
    FILE_ATTR_FOLDER = 2,
    FILE_ATTR_READONLY = 4,  // no write permission for the owner
    FILE_ATTR_HIDDEN = 8,    // the name starts with '.'
    FILE_ATTR_SYSTEM = 16,   // never set on Linux
};

struct FileStat {
    uint32_t attributes = 0;
    uint64_t size = 0;
    uint64_t created = 0;
    uint64_t accessed = 0;
    uint64_t modified = 0;
    std::string name;  // without folder
};

bool path_exists(const std::string& path);  // a link counts, even a dangling one
bool dir_exists(const std::string& path);   // follows links

[[nodiscard]] int file_stat(const std::string& path, FileStat& out);         // ERR_BAD_PARAMETER, ERR_NO_DATA
[[nodiscard]] int file_get_size(const std::string& path, uint64_t& size);    // ERR_NO_DATA
[[nodiscard]] int file_get_mtime(const std::string& path, uint64_t& mtime);  // ERR_NO_DATA
[[nodiscard]] int file_set_mtime(const std::string& path, uint64_t mtime);   // ERR_NO_DATA
[[nodiscard]] int file_get_attributes(const std::string& path, uint32_t& flags);  // ERR_NO_DATA
// Only the read-only flag has a Linux meaning (owner write permission); ERR_MODIFY on failure.
[[nodiscard]] int file_set_attributes(const std::string& path, uint32_t flags);

// Total and free (for this user) space of the volume holding path, in MiB. Failure: 1.
[[nodiscard]] int disk_space_mb(const std::string& path, uint64_t& total_mb, uint64_t& free_mb);
// The mount point of the file system holding path (the highest folder above it on the same
// device), for messages that name the disk; path itself when it cannot be resolved.
std::string mount_point_of(const std::string& path);

// Conversions between POSIX times and the program's timestamps.
uint64_t timestamp_from_timespec(long long seconds, long nanoseconds);
void timestamp_to_timespec(uint64_t timestamp, long long& seconds, long& nanoseconds);

// Fills a FileStat from lstat/stat data of the named entry (internal to the file layer).
struct stat;
void file_stat_fill(const struct stat& st, const std::string& name, FileStat& out);
