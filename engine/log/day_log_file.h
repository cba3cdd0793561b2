// The day file of the engine's activity log: a header, one record per line, a footer. A
// record is written where the footer stood and the footer after it, so the file is
// well-formed after every record and no record is ever rewritten. Files are opened
// without following links.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::string_view DAY_LOG_HEADER =
    "<?xml version=\"1.0\" encoding=\"iso-8859-2\" ?>\n<logfile>\n";
inline constexpr std::string_view DAY_LOG_FOOTER = "</logfile>\n";

namespace LogModule {

// Replaces the file at path by one holding the header and the footer. A file that cannot
// be deleted is kept as it is. 0, or 1 with ERR_CREATE (traced).
[[nodiscard]] int create_log_file(const std::string& path);

// Stamps the record with its check value at the place it goes (the file's end, less the
// footer when the file ends with it) and writes it, a line feed and the footer there.
// The file is opened exclusively. 0, or 1 with ERR_OPEN (cannot open) or ERR_WRITE (cannot
// write; the file is then cut back to where the record was to go and closed with the
// footer again). out_offset receives the record's offset.
[[nodiscard]] int append_log_record(const std::string& path, std::string record,
                                    std::uint64_t* out_offset = nullptr);

// The day file kept open, and locked, from one record to the next: a record costs one
// status call and one write instead of an open, a lock, a read of the footer and a close.
// The file is opened again when another path is asked for, or when it is no longer the
// file last written (taken away, replaced, or grown or cut by someone else).
class DayLogFile {
public:
    DayLogFile() = default;
    DayLogFile(const DayLogFile&) = delete;
    DayLogFile& operator=(const DayLogFile&) = delete;
    ~DayLogFile() { close(); }

    // append_log_record on the kept file; a missing day file is made first (create_log_file).
    [[nodiscard]] int append(const std::string& path, std::string record,
                             std::uint64_t* out_offset = nullptr);
    void close();

private:
    // Whether the kept file is still the one at path_ as this object left it.
    bool still_ours() const;
    [[nodiscard]] int open(const std::string& path);

    int fd_ = -1;
    std::string path_;
    std::uint64_t end_ = 0;  // the file's size after the last write, its footer included
};

// Reads the file and deletes it. When it begins with a sound header, writes it back up to
// the end of its last record that checks, stopping at the first that does not (no footer).
// 0 when something was written back, 1 otherwise.
[[nodiscard]] int repair_log_file(const std::string& path);

// The repair of a day file's text: the header and the records up to the first one that
// fails, or nothing when the header is not sound.
std::string repaired_log_text(std::string_view text);

}  // namespace LogModule
