// Whole-file operations by path: move, delete, copy, read and write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Moves a file or folder; never replaces an existing target (the store relies on that).
// Up to 9 attempts without pause; then ERR_RENAME. Across file systems a file is copied (with its
// permission bits) and the source deleted. Invalid path: ERR_BAD_PARAMETER.
[[nodiscard]] int file_move(const std::string& source, const std::string& target);

// A missing file is success; a link is removed itself, never what it points to. Up to 9
// attempts without pause; then ERR_DELETE.
[[nodiscard]] int file_delete(const std::string& path);

// Copies source over target: the source is opened first (ERR_OPEN), the copy is written beside
// the target, synced and renamed over it, so a failure leaves the old target as it was.
// Errors: ERR_CREATE cannot create, ERR_READ read, ERR_WRITE write, ERR_MEMORY memory. The target gets the
// source's last-write time; a replaced target keeps its permission bits.
[[nodiscard]] int file_copy(const std::string& source, const std::string& target);

// Replaces path with data the same way (beside, sync, rename, sync the folder; a replaced
// file keeps its permission bits). ERR_CREATE, ERR_WRITE.
[[nodiscard]] int file_write_all(const std::string& path, const void* data, size_t length);
[[nodiscard]] int file_write_all(const std::string& path, std::string_view data);

// Reads a whole file (at most maximum bytes when maximum is not 0).
// Errors: empty path ERR_BAD_PARAMETER, cannot open ERR_OPEN, memory ERR_MEMORY, read ERR_READ.
[[nodiscard]] int file_read_all(const std::string& path, std::string& out, uint64_t maximum = 0);
