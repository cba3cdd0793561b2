#include "client/local_sources.h"

#include "codec/pack_member.h"
#include "core/file_info.h"
#include "core/path_ops.h"
#include "core/text_ids.h"
#include "core/translation.h"
#include "core/utf.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace DataMan {
namespace {

// The longest name one folder level may have on disk, and in a pack.
constexpr size_t NAME_MAX_BYTES = 255;

std::string without_trailing_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

Timestamp modified_of(const struct stat& st) {
    return timestamp_from_timespec(static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec);
}

// Opening for reading is what the build will do; O_NONBLOCK keeps a file that turned into a
// pipe meanwhile from hanging here.
bool readable_at(int dir_fd, const char* name, int follow, int& error) {
    const int fd = ::openat(dir_fd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | follow);
    if (fd < 0) {
        error = errno;
        return false;
    }
    ::close(fd);
    return true;
}

// Walks a folder's tree as the pack will hold it: files only, depth first, each folder's
// entries in the order of their UTF-16 code units; nothing below the folder is followed.
class TreeWalk {
public:
    TreeWalk(LocalSource& source, std::vector<LeftOut>& left_out) : source_(source), left_out_(left_out) {}

    // dir_fd is taken over.
    void walk(int dir_fd, const std::string& folder, const std::string& stored) {
        DIR* dir = ::fdopendir(dir_fd);
        if (!dir) {
            const int error = errno;
            ::close(dir_fd);
            return leave_out(folder, LeftOutReason::UNREADABLE, error);
        }
        std::vector<std::pair<std::u16string, std::string>> names;
        errno = 0;
        while (const dirent* d = ::readdir(dir)) {
            const std::string name = d->d_name;
            if (name != "." && name != "..") names.emplace_back(utf8_to_utf16(name), name);
            errno = 0;
        }
        if (errno != 0) {
            // A folder read only in part is left out whole: a partial listing passes for all.
            const int error = errno;
            ::closedir(dir);
            return leave_out(folder, LeftOutReason::UNREADABLE, error);
        }
        std::sort(names.begin(), names.end());
        for (const auto& [key, name] : names)
            entry(::dirfd(dir), folder + "/" + name, stored + "/" + name, name);
        ::closedir(dir);
    }

private:
    void entry(int dir_fd, const std::string& full, const std::string& stored, const std::string& name) {
        struct stat st;
        if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) return;  // gone since the listing
            return leave_out(full, LeftOutReason::UNREADABLE, errno);
        }
        if (S_ISLNK(st.st_mode)) return leave_out(full, LeftOutReason::LINK_IN_TREE);
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return leave_out(full, LeftOutReason::NOT_A_FILE);
        if (const auto problem = pack_name_problem(name)) return leave_out(full, *problem);
        if (stored.size() > PACK_NAME_MAX) return leave_out(full, LeftOutReason::NAME_NOT_PLAIN);
        // The build opens every file by its full path: one longer than paths may be would fail
        // the whole pack there, so it is left out and named here.
        if (utf16_length(full) > PATH_MAX_CHARS) return leave_out(full, LeftOutReason::NAME_NOT_PLAIN);
        if (S_ISREG(st.st_mode)) {
            int error = 0;
            if (!readable_at(dir_fd, name.c_str(), O_NOFOLLOW, error))
                return leave_out(full, LeftOutReason::UNREADABLE, error);
            source_.files.push_back({full, static_cast<uint64_t>(st.st_size)});
            source_.size += static_cast<uint64_t>(st.st_size);
            return;
        }
        const int child = ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) return leave_out(full, LeftOutReason::UNREADABLE, errno);
        walk(child, full, stored);
    }

    void leave_out(const std::string& path, LeftOutReason reason, int error = 0) {
        left_out_.push_back({path, reason, error});
    }

    LocalSource& source_;
    std::vector<LeftOut>& left_out_;
};

}  // namespace

bool LeftOut::name_refused() const {
    return reason == LeftOutReason::NAME_BACKSLASH || reason == LeftOutReason::NAME_CONTROL ||
           reason == LeftOutReason::NAME_NOT_PLAIN;
}

std::optional<LeftOutReason> pack_name_problem(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return LeftOutReason::NAME_NOT_PLAIN;
    if (name.find('\\') != std::string_view::npos) return LeftOutReason::NAME_BACKSLASH;
    for (const char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return LeftOutReason::NAME_CONTROL;
    }
    if (name.find('/') != std::string_view::npos || name.size() > NAME_MAX_BYTES)
        return LeftOutReason::NAME_NOT_PLAIN;
    // The pack keeps names as UTF-8 text; other bytes would not come back as they were.
    if (utf16_to_utf8(utf8_to_utf16(name)) != name) return LeftOutReason::NAME_NOT_PLAIN;
    return std::nullopt;
}

std::string left_out_reason_text(LeftOutReason reason) {
    switch (reason) {
        case LeftOutReason::NAME_BACKSLASH:
            return std::string(tr(TEXT_NAME_BACKSLASH));
        case LeftOutReason::NAME_CONTROL:
            return std::string(tr(TEXT_NAME_CONTROL));
        case LeftOutReason::NAME_NOT_PLAIN:
            return std::string(tr(TEXT_NAME_NOT_PLAIN));
        case LeftOutReason::LINK_IN_TREE:
            return std::string(tr(TEXT_LEFT_OUT_LINK));
        case LeftOutReason::NOT_A_FILE:
            return std::string(tr(TEXT_LEFT_OUT_SPECIAL));
        case LeftOutReason::UNREADABLE:
            return std::string(tr(TEXT_LEFT_OUT_UNREADABLE));
        case LeftOutReason::NOT_LOCAL:
            return std::string(tr(TEXT_LEFT_OUT_NOT_LOCAL));
        case LeftOutReason::BROKEN_LINK:
            return std::string(tr(TEXT_LEFT_OUT_BROKEN_LINK));
        case LeftOutReason::MISSING:
            break;
    }
    return std::string(tr(TEXT_LEFT_OUT_MISSING));
}

std::string control_characters_escaped(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char u = static_cast<unsigned char>(text[i]);
        const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        char escape[8];
        if (u == '\t') {
            out += "\\t";
        } else if (u == '\n') {
            out += "\\n";
        } else if (u == '\r') {
            out += "\\r";
        } else if (u < 0x20 || u == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\x%02x", u);
            out += escape;
        } else if (u == 0xC2 && next >= 0x80 && next <= 0x9F) {
            // The C1 controls in UTF-8.
            std::snprintf(escape, sizeof escape, "\\u%04x", next);
            out += escape;
            ++i;
        } else {
            out += static_cast<char>(u);
        }
    }
    return out;
}

std::string left_out_line(const LeftOut& entry) {
    return control_characters_escaped(entry.path) + ": " + left_out_reason_text(entry.reason);
}

bool collect_local_source(const std::string& given, LocalSource& source, std::vector<LeftOut>& left_out) {
    source = LocalSource{};
    source.path = without_trailing_slashes(given);
    source.name = path_file_name(source.path);
    struct stat st;
    // Given directly, a link is followed: the user chose it.
    if (path_check(source.path)) {
        left_out.push_back({source.path, LeftOutReason::NAME_NOT_PLAIN});
        return false;
    }
    if (::stat(source.path.c_str(), &st) != 0) {
        const int error = errno;
        // The link is there, what it points to is not: "not found" would send the user
        // looking for the link.
        struct stat link;
        const bool broken_link =
            error == ENOENT && ::lstat(source.path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
        left_out.push_back({source.path,
                            error == EACCES ? LeftOutReason::UNREADABLE
                            : broken_link   ? LeftOutReason::BROKEN_LINK
                                            : LeftOutReason::MISSING,
                            error});
        return false;
    }
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
        left_out.push_back({source.path, LeftOutReason::NOT_A_FILE});
        return false;
    }
    if (const auto problem = pack_name_problem(source.name)) {
        left_out.push_back({source.path, *problem});
        return false;
    }
    source.modified = modified_of(st);
    int error = 0;
    if (S_ISREG(st.st_mode)) {
        if (!readable_at(AT_FDCWD, source.path.c_str(), 0, error)) {
            left_out.push_back({source.path, LeftOutReason::UNREADABLE, error});
            return false;
        }
        source.size = static_cast<uint64_t>(st.st_size);
        return true;
    }
    source.folder = true;
    const int fd = ::open(source.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        left_out.push_back({source.path, LeftOutReason::UNREADABLE, errno});
        return false;
    }
    const size_t before = left_out.size();
    TreeWalk(source, left_out).walk(fd, source.path, source.name);
    // A folder that could not be read is left out itself.
    return std::none_of(left_out.begin() + static_cast<std::ptrdiff_t>(before), left_out.end(),
                        [&](const LeftOut& l) { return l.path == source.path; });
}

size_t files_to_pack(const LocalSource& source) {
    return source.folder ? source.files.size() : 1;
}

LocalSources collect_local_sources(const std::vector<std::string>& paths) {
    LocalSources out;
    for (const std::string& given : paths) {
        LocalSource source;
        if (collect_local_source(given, source, out.left_out))
            out.sources.push_back(std::move(source));
        else
            out.skipped.push_back(given);
    }
    return out;
}

}  // namespace DataMan
