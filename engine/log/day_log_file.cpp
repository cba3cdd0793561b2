/*
 * Creates, appends to and repairs day log files, always through descriptors opened without
 * following links. create_log_file lays down the header and footer. DayLogFile keeps one file open
 * and locked, writes each stamped record over the footer with the footer after it, and remembers
 * the size it left so it can tell when someone else touched the file. repaired_log_text walks the
 * records, checking each at its own offset, and repair_log_file rewrites a file with what checked.
 */
#include "engine/log/day_log_file.h"

#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/trace.h"
#include "engine/log/log_record.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace LogModule {
namespace {

constexpr const char* TAG = "LogModule";
// How far into a file the declaration line must end, and a record's start tag.
constexpr std::size_t DECLARATION_WITHIN = 128;
constexpr std::size_t START_TAG_WITHIN = 32;
constexpr std::string_view RECORD_START = "<log h=";
constexpr std::string_view RECORD_END = "</>\n";

// Resumes after partial writes and retries interrupted calls; false on an error or a zero-byte
// write. pwrite never moves the descriptor's position.
bool write_all_at(int fd, std::string_view bytes, std::uint64_t offset) {
    while (!bytes.empty()) {
        const ssize_t written = pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
        offset += static_cast<std::uint64_t>(written);
    }
    return true;
}

// Where the next record goes: the end, less the footer when the file ends with it.
std::uint64_t record_offset(int fd, std::uint64_t size) {
    if (size < DAY_LOG_FOOTER.size()) return size;
    char tail[DAY_LOG_FOOTER.size()];
    const ssize_t got = pread(fd, tail, sizeof tail, static_cast<off_t>(size - sizeof tail));
    // For a 200-byte file ending in the 11-byte footer the record goes at 189; a file without the
    // footer, as repair leaves it, takes the record at its end.
    if (got == static_cast<ssize_t>(sizeof tail) && std::string_view(tail, sizeof tail) == DAY_LOG_FOOTER)
        return size - sizeof tail;
    return size;
}

// LOCK_NB makes a second writer fail at once with -1 instead of waiting; links and anything but
// regular files are refused too.
int open_exclusive(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int create_log_file(const std::string& path) {
    // Unlinking first lets O_EXCL create the file afresh; with O_NOFOLLOW it also refuses
    // anything, a link included, that appears at the path in between.
    unlink(path.c_str());
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) return 0;  // could not be deleted: kept as it is
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool written = fd >= 0;
    if (written) {
        std::string text(DAY_LOG_HEADER);
        text += DAY_LOG_FOOTER;
        written = write_all_at(fd, text, 0);
        written = close(fd) == 0 && written;
    }
    if (written) return 0;
    set_last_error(ERR_CREATE);
    trace_error(TAG, "Can't create file %s", path.c_str());
    return 1;
}

int append_log_record(const std::string& path, std::string record, std::uint64_t* out_offset) {
    DayLogFile file;
    return file.append(path, std::move(record), out_offset);
}

bool DayLogFile::still_ours() const {
    struct stat st;
    // A link count of 0 means the file was unlinked; a size other than end_ means another writer
    // grew or cut it.
    return fd_ >= 0 && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 0 &&
           static_cast<std::uint64_t>(st.st_size) == end_;
}

int DayLogFile::open(const std::string& path) {
    close();
    // A day file that could not be made, or was taken away, is made again now.
    struct stat st;
    // create_log_file's result is not checked: if it fails, open_exclusive finds nothing usable
    // and reports ERR_OPEN.
    if (lstat(path.c_str(), &st) != 0) (void)create_log_file(path);
    const int fd = open_exclusive(path);
    if (fd < 0) {
        set_last_error(ERR_OPEN);
        trace_error(TAG, "Can't open file %s", path.c_str());
        return 1;
    }
    fd_ = fd;
    path_ = path;
    end_ = fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    return 0;
}

void DayLogFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    path_.clear();
    end_ = 0;
}

int DayLogFile::append(const std::string& path, std::string record, std::uint64_t* out_offset) {
    // Kept only for the same path at the size this object left; otherwise the file is reopened,
    // and a failed open ends the call with 1.
    const bool kept = path == path_ && still_ours();
    if (!kept && open(path)) return 1;
    // The kept file ends with the footer this object wrote; another is looked at.
    const std::uint64_t offset = kept ? end_ - DAY_LOG_FOOTER.size() : record_offset(fd_, end_);
    // Stamping comes before the line feed and footer are added: otherwise the body would run to
    // the footer's '<' and differ from what repair checks on the record alone.
    log_record_stamp(record, offset);
    record += '\n';
    record += DAY_LOG_FOOTER;
    if (!write_all_at(fd_, record, offset)) {
        // A record cut short would make every later one unreadable: take it back.
        if (ftruncate(fd_, static_cast<off_t>(offset)) == 0) write_all_at(fd_, DAY_LOG_FOOTER, offset);
        close();
        set_last_error(ERR_WRITE);
        trace_error(TAG, "Can't write file %s", path.c_str());
        return 1;
    }
    // A 120-byte stamped record at 189, plus its line feed and the 11-byte footer, makes end_ 321,
    // so the next record goes at 310.
    end_ = offset + record.size();
    if (out_offset) *out_offset = offset;
    return 0;
}

std::string repaired_log_text(std::string_view text) {
    static constexpr std::string_view DECLARATION_START = "<?xml ";
    static constexpr std::string_view DECLARATION_END = "?>\n";
    static constexpr std::string_view ROOT_LINE = "<logfile>\n";
    if (text.substr(0, DECLARATION_START.size()) != DECLARATION_START) return {};
    const std::size_t declaration_end = text.substr(0, DECLARATION_WITHIN).find(DECLARATION_END);
    if (declaration_end == std::string_view::npos) return {};
    std::size_t at = declaration_end + DECLARATION_END.size();
    if (text.substr(at, ROOT_LINE.size()) != ROOT_LINE) return {};
    at += ROOT_LINE.size();

    // Each record is checked against at, the offset it was stamped with; the walk stops at the
    // footer, at garbage or at the first failing record.
    while (at < text.size()) {
        const std::string_view rest = text.substr(at);
        if (rest.substr(0, RECORD_START.size()) != RECORD_START) break;
        const std::size_t start_tag_end = rest.substr(0, START_TAG_WITHIN).find('>');
        if (start_tag_end == std::string_view::npos) break;
        // A record is at most 8191 bytes ending in "</>", so its line feed lies within the first
        // 8192 bytes; a terminator further on cannot end a valid record.
        const std::size_t end = rest.substr(0, LOG_RECORD_MAX + 1).find(RECORD_END);
        if (end == std::string_view::npos) break;
        const std::size_t record_length = end + RECORD_END.size() - 1;  // without the line feed
        if (!log_record_is_valid(rest.substr(0, record_length), at)) break;
        at += record_length + 1;
    }
    return std::string(text.substr(0, at));
}

int repair_log_file(const std::string& path) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail(ERR_OPEN);
    char buffer[65536];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            close(fd);
            return fail(ERR_READ);
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    // Deletion comes first: if it fails the repair stops, and an unsound header leaves no file at
    // all.
    if (file_delete(path)) return 1;
    const std::string repaired = repaired_log_text(text);
    if (repaired.empty()) return fail(ERR_FILE_CORRUPT);
    return file_write_all(path, repaired);
}

}  // namespace LogModule
