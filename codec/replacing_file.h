// A file written beside its target and renamed over it only when complete, so a failed
// write never loses the file it was to replace and never leaves a half-written one.
#pragma once

#include <cstdint>
#include <string>

class ReplacingFile {
public:
    ReplacingFile() = default;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    // Removes the unfinished file unless commit() succeeded.
    ~ReplacingFile();

    // Creates the missing folders of the target and a new file beside it (mode 0600).
    // 10305 on failure.
    int create(const std::string& target);
    // Writes all bytes at the current position or at an offset; 10310 (10315 when the disk
    // is full) on failure.
    int write(const void* data, size_t length);
    int write_at(const void* data, size_t length, uint64_t offset);
    // Flushes the file, renames it over the target and flushes the folder. 10310/10307.
    int commit();
    // Removes the unfinished file now.
    void discard();

private:
    int fd_ = -1;
    std::string temp_path_;
    std::string target_;
};
