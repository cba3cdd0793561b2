// PackFile::extract: a pack's members restored into a folder. Every name the pack carries
// is checked before anything is written, and each member must carry the name its pack_info
// entry announced, so a crafted pack cannot place a file outside the folder.
#include "codec/pack_file.h"

#include "codec/compressed_file.h"
#include "codec/envelope.h"
#include "codec/pack_header.h"
#include "codec/pack_member.h"
#include "codec/pack_messages.h"
#include "core/dir_ops.h"
#include "core/file_handle.h"
#include "core/file_info.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/path_ops.h"
#include "core/temp_names.h"
#include "core/trace.h"
#include "core/xml_document.h"

#include <sys/stat.h>

namespace {

constexpr size_t MEMBER_HEADER_MAX = 1024;

// The stored name in a member's own header, read without moving the file position.
int member_header_name(int fd, uint64_t offset, uint32_t length, std::string& name) {
    name.clear();
    std::string head(std::min<size_t>(length, MEMBER_HEADER_MAX), '\0');
    uint64_t position = 0;
    if (file_tell(fd, position) || file_seek(fd, static_cast<int64_t>(offset), FILE_SEEK_BEGIN) ||
        file_read(fd, head.data(), head.size()) ||
        file_seek(fd, static_cast<int64_t>(position), FILE_SEEK_BEGIN))
        return fail(ERR_READ);
    xml doc;
    unsigned short root;
    std::optional<std::string> text;
    if (doc.parse(&root, head.c_str()) || doc.get_text_dup(0, "compress/name", text) || !text)
        return fail(ERR_BAD_DATA);
    name = *text;
    return 0;
}

// True when a folder on the way from folder to the member's file, or the file itself, is a
// link: writing there would land wherever the link points.
bool passes_through_link(const std::string& folder, const std::string& name) {
    std::string path = folder;
    size_t pos = 0;
    while (pos <= name.size()) {
        size_t slash = name.find('/', pos);
        if (slash == std::string::npos) slash = name.size();
        path += "/";
        path.append(name, pos, slash - pos);
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) return false;  // nothing there yet: it will be made
        if (S_ISLNK(st.st_mode)) return true;
        pos = slash + 1;
    }
    return false;
}

// Names come from the encrypted pack_info, so the trace says which member, not its name.
int refuse_member(const std::string& pack, size_t index, const char* why, int code) {
    set_last_error(code);
    trace_error("PackFile::extract", "member %zu of %s refused: %s", index, pack.c_str(), why);
    return 1;
}

int prepare_folder(const std::string& folder) {
    if (dir_exists(folder)) return 0;
    return dir_create(folder) ? fail(ERR_CREATE) : 0;
}

}  // namespace

// The folders on the way to a member that do not exist yet: restoring it makes them.
void PackFile::note_missing_folders(const std::string& folder, const std::string& name) {
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
        const std::string path = folder + "/" + name.substr(0, slash);
        if (!path_exists(path)) made_folders_.push_back(path);
    }
}

void PackFile::remove_restored(size_t count) {
    for (size_t i = 0; i < count && i < members_.size(); ++i) file_delete(members_[i].path);
    // Innermost first; a folder that holds anything else stays.
    for (auto it = made_folders_.rbegin(); it != made_folders_.rend(); ++it) dir_remove(*it);
    made_folders_.clear();
}

int PackFile::restore_members(int fd, const std::string& pack, const std::string& folder,
                              ProgressCallback callback) {
    uint64_t file_size = 0, offset = 0, restored_size = 0;
    made_folders_.clear();
    if (file_handle_size(fd, file_size)) return 1;
    for (size_t i = 0; i < members_.size(); ++i) {
        const PackMember& m = members_[i];
        uint32_t length = 0;
        if (pack_read_length(fd, length)) {
            remove_restored(i);
            return refuse_member(pack, i, "the content ends inside a length", ERR_BAD_DATA);
        }
        offset += PACK_LENGTH_FIELD;
        if (length == 0) break;
        std::string stored;
        if (length > file_size - offset) {
            remove_restored(i);
            return refuse_member(pack, i, "its length runs past the content", ERR_BAD_DATA);
        }
        if (member_header_name(fd, offset, length, stored) || stored != m.name) {
            remove_restored(i);
            return refuse_member(pack, i, "its name is not the one pack_info gives", ERR_BAD_DATA);
        }
        if (passes_through_link(folder, m.name)) {
            remove_restored(i);
            return refuse_member(pack, i, "its path passes through a link", ERR_CREATE);
        }
        note_missing_folders(folder, m.name);
        if (decompress_from_handle(fd, offset, length, folder.c_str(), callback)) {
            const int code = get_last_error();
            pack_show_message(pack_member_error_text(code), m.name);
            return fail(code);
        }
        offset += length;
        if (file_seek(fd, static_cast<int64_t>(offset), FILE_SEEK_BEGIN)) return 1;
        restored_size += m.size;
        if (!progress_send(callback, PROGRESS_EXTRACT_POSITION, static_cast<int64_t>(restored_size)))
            return fail(ERR_CANCELLED);
    }
    return 0;
}

int PackFile::extract(const std::string& pack_path, const std::string& folder, const std::string& pass_phrase,
                      ProgressCallback callback, std::string* first_path) {
    if (first_path) first_path->clear();
    if (state_ == STATE_OPEN || path_check(pack_path) || path_check(folder)) return fail(ERR_BAD_PARAMETER);
    const bool folder_existed = dir_exists(folder);
    if (extract_into(pack_path, folder, pass_phrase, callback, first_path) == 0) return 0;
    // A folder made for nothing goes again; one holding restored files stays.
    const int code = get_last_error();
    if (!folder_existed) dir_remove(folder);
    return fail(code);
}

int PackFile::extract_into(const std::string& pack_path, const std::string& folder,
                           const std::string& pass_phrase, ProgressCallback callback,
                           std::string* first_path) {
    progress_send(callback, PROGRESS_BUSY, PROGRESS_BUSY_ON);

    std::string temp;
    if (make_temp_file_name(temp)) return 1;

    PackHeader header;
    if (pack_read_header(pack_path, header)) return 1;
    if (!header.pack_info || header.pack_info->empty()) return fail(ERR_BAD_DATA);
    std::string text;
    PackInfo info;
    if (pack_info_unseal(*header.pack_info, pass_phrase.c_str(), text) || pack_info_parse(text, info)) {
        progress_send(callback, PROGRESS_BUSY, PROGRESS_BUSY_DONE);
        return fail(ERR_BAD_DATA);
    }

    members_ = std::move(info.members);
    uint64_t total = 0;
    for (size_t i = 0; i < members_.size(); ++i) {
        PackMember& m = members_[i];
        if (!pack_member_name_is_safe(m.name))
            return refuse_member(pack_path, i, "unsafe name", ERR_BAD_DATA);
        if (path_join(m.path, folder, {m.name})) return 1;
        total += m.size;
    }
    if (prepare_folder(folder)) return 1;

    temp_path_ = temp;
    if (decrypt_file(pack_path.c_str(), temp_path_.c_str(), pass_phrase.c_str(), callback)) {
        const int code = get_last_error();
        discard_temp();
        return fail(code);
    }
    progress_send(callback, PROGRESS_BUSY, PROGRESS_BUSY_DONE);

    int fd = -1;
    if (file_open(fd, temp_path_, FILE_OPEN_READ)) {
        discard_temp();
        return fail(ERR_OPEN);
    }
    temp_fd_ = fd;
    int result = 0;
    if (!progress_send(callback, PROGRESS_EXTRACT_START, static_cast<int64_t>(total))) {
        result = fail(ERR_CANCELLED);
    } else {
        if (first_path && !members_.empty()) *first_path = members_.front().path;
        result = restore_members(fd, pack_path, folder, callback);
        if (result == 0) progress_send(callback, PROGRESS_EXTRACT_END, PROGRESS_NO_VALUE);
    }
    const int code = get_last_error();
    discard_temp();
    if (result) return fail(code);
    state_ = STATE_EXTRACTED;
    return 0;
}
