// Open files as descriptors, with the short retries of the file layer: opening and
// creating 8 attempts 10 ms apart; reads and writes go on after partial transfers until
// the 8th failed call. Every descriptor is close-on-exec, so started programs inherit none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

using FileHandle = int;
constexpr FileHandle INVALID_FILE_HANDLE = -1;
constexpr int FILE_OPEN_READ = 4;  // read only; any other mode opens for reading and writing

enum FileSeekOrigin : int { FILE_SEEK_BEGIN = 0, FILE_SEEK_CURRENT = 1, FILE_SEEK_END = 2 };

[[nodiscard]] int file_open(FileHandle& handle, const std::string& path, int mode);  // ERR_OPEN
// The same, giving the file's size from the look the open takes anyway.
[[nodiscard]] int file_open_sized(FileHandle& handle, const std::string& path, int mode, uint64_t& size);
// Creates the missing folders, removes an existing file (never through a link) and creates
// a new one, exclusively and without following a link; 0600 inside the temporary base.
[[nodiscard]] int file_create(FileHandle& handle, const std::string& path);        // ERR_CREATE
[[nodiscard]] int file_write(FileHandle handle, const void* data, size_t length);  // ERR_WRITE
// file_write of a NUL-terminated text; a null text writes nothing.
[[nodiscard]] int file_write_str(FileHandle handle, const char* text);  // ERR_WRITE
// Reads exactly length bytes; a file too short for that fails with ERR_READ and reads nothing.
[[nodiscard]] int file_read(FileHandle handle, void* buffer, size_t length);  // ERR_READ, ERR_GET, ERR_SEEK
// At offset, without moving the file's position: writes all length bytes; reads up to length
// bytes and gives the count read in got (fewer only at the file's end).
[[nodiscard]] int file_write_at(FileHandle handle, const void* data, size_t length,
                                uint64_t offset);  // ERR_WRITE
[[nodiscard]] int file_read_at(FileHandle handle, void* buffer, size_t length, uint64_t offset,
                               size_t& got);                                   // ERR_READ
[[nodiscard]] int file_seek(FileHandle handle, int64_t distance, int origin);  // ERR_SEEK
[[nodiscard]] int file_tell(FileHandle handle, uint64_t& position);            // ERR_SEEK
[[nodiscard]] int file_handle_size(FileHandle handle, uint64_t& size);         // ERR_GET
// Copies exactly length bytes from one file's position to the other's, advancing both (in
// the kernel where it can); ERR_READ when the source ends first, ERR_WRITE when a write fails.
[[nodiscard]] int file_copy(FileHandle from, FileHandle to, uint64_t length);
[[nodiscard]] int file_handle_mtime(FileHandle handle,
                                    uint64_t& mtime);  // ERR_BAD_PARAMETER for an invalid handle
void file_close(FileHandle& handle);

// Permission bits for a new file at path (0600 in the temporary base, else 0666 - umask).
unsigned file_create_mode(const std::string& path);
