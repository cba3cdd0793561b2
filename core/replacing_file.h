// A file written beside its target and renamed over it only when complete, so a failed
// write never loses the file it was to replace and never leaves a half-written one.
// The unfinished file has no name while it is written (an O_TMPFILE file in the target's
// folder), so a killed run leaves nothing behind; it is linked only at the commit. Where the
// file system has no unnamed files it has a short name of its own (".~<pid>_<n>") instead,
// so a target whose name is as long as the file system allows still works, and a later
// start can tell by the process id whether its writer is gone.
// A file of the private temporary base is neither flushed nor renamed over its target: it
// is linked beside it and exchanged with it, as nobody else reads it meanwhile (see
// ReplaceMode::private_base).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Permission bits of the file put in place.
struct ReplaceMode {
    unsigned new_file = 0600;   // for a new target (the umask still applies)
    bool keep_existing = true;  // a replaced regular file keeps its own bits
    // Whether the commit flushes the file and its folder. A file in the private temporary
    // base is never flushed, whatever this says: it is about to be read and unlinked, and
    // the base goes at exit. A caller that flushes a whole run at once (extraction) says no.
    bool flush = true;
    // The target's folder lies in the private temporary base: no flush, and the file is
    // exchanged with the target instead of renamed over it. create() finds
    // it out itself; a caller of create_in that knows its folder says so
    // (in_private_temp_base).
    bool private_base = false;
};

// Whether the folder lies in the program's private temporary base (or is it).
bool in_private_temp_base(const std::string& folder);

class ReplacingFile {
public:
    ReplacingFile() = default;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    // Removes the unfinished file unless commit() succeeded.
    ~ReplacingFile();

    // Creates the missing folders above target and a new file beside it. ERR_CREATE.
    [[nodiscard]] int create(const std::string& target, ReplaceMode mode = {});
    // The same inside an open folder, never through a link; takes dir_fd over (closed on
    // failure too). name is a single path component.
    [[nodiscard]] int create_in(int dir_fd, const std::string& name, ReplaceMode mode = {});

    // The unfinished file, for callers that write or stamp it themselves.
    int handle() const { return fd_; }
    // Whether something (a link too) exists under the target's name.
    bool target_exists() const;
    // Whether the unfinished file is an unnamed one.
    bool unnamed() const { return unnamed_; }

    // Writes all bytes at the current position or at an offset; ERR_WRITE (ERR_NO_SPACE_ON_DISK when the disk
    // is full) on failure.
    [[nodiscard]] int write(const void* data, size_t length);
    [[nodiscard]] int write_at(const void* data, size_t length, uint64_t offset);

    // Whether the commit flushes (see ReplaceMode::flush).
    bool flushes() const { return flush_; }

    // Flushes the file, renames it over the target (or, without replace, only where nothing
    // has that name) and flushes the folder. A failed flush of the file is ERR_WRITE/ERR_NO_SPACE_ON_DISK, a
    // failed rename ERR_RENAME, a failed flush of the folder ERR_WRITE (the new file is then already
    // in place). The unfinished file is removed on any failure.
    [[nodiscard]] int commit(bool replace = true);
    // Removes the unfinished file now.
    void discard();

private:
    [[nodiscard]] int link_unnamed(bool replace);
    [[nodiscard]] int exchange_private();

    int dir_fd_ = -1;
    int fd_ = -1;
    std::string temp_name_;
    std::string name_;
    bool unnamed_ = false;
    bool flush_ = true;
    bool private_ = false;  // in the private temporary base
};
