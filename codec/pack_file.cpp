#include "codec/pack_file.h"

#include "codec/compressed_file.h"
#include "codec/envelope.h"
#include "codec/pack_member.h"
#include "codec/pack_messages.h"
#include "core/file_handle.h"
#include "core/file_info.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/path_ops.h"
#include "core/replacing_file.h"
#include "core/temp_names.h"
#include "core/utf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstring>
#include <functional>

PackFile::PackFile() : names_(POOL_SIZE) {}

PackFile::~PackFile() {
    discard_temp();
}

void PackFile::write_into(int fd) {
    if (given_target_fd_ >= 0) file_close(given_target_fd_);
    given_target_fd_ = fd;
}

void PackFile::discard_temp() {
    if (given_target_fd_ >= 0) file_close(given_target_fd_);
    given_target_fd_ = -1;
    if (temp_fd_ >= 0) file_close(temp_fd_);
    temp_fd_ = -1;
    if (target_fd_ >= 0) file_close(target_fd_);
    target_fd_ = -1;
    if (!temp_path_.empty() && !temp_unnamed_)
        (void)file_delete(temp_path_);  // best effort: it lies in the private base
    temp_path_.clear();
    temp_unnamed_ = false;
    plain_held_ = false;
    std::string().swap(plain_);
}

void PackFile::remove_made_target() {
    if (made_target_) (void)file_delete(target_);  // after a failure, which is what gets reported
    made_target_ = false;
}

void PackFile::abandon_build() {
    const LastErrorGuard keep;
    discard_temp();
    remove_made_target();
    state_ = STATE_NEW;
}

int PackFile::open(const std::string& target, const std::string& title, const std::string& owner,
                   const std::string& pass_phrase) {
    // A build into memory has no target at all.
    const bool to_memory = bytes_out_ && plain_in_memory_;
    if (state_ == STATE_OPEN || (!to_memory && path_check(target))) return fail(ERR_BAD_PARAMETER);
    target_ = target;
    made_target_ = false;
    // A new target is made at once, so an unwritable place fails early. An existing one is
    // left as it is: the finished pack replaces it, and a failed build must not lose it. A
    // target the caller made and handed over open is there already.
    if (!to_memory && given_target_fd_ < 0 && !path_exists(target)) {
        FileHandle fd;
        if (file_create(fd, target)) return fail(ERR_CREATE);
        file_close(fd);
        made_target_ = true;
    }
    title_ = utf8_cut(title, TITLE_MAX);
    owner_ = utf8_cut(owner, OWNER_MAX);
    pass_phrase_.assign(pass_phrase);
    members_.clear();
    names_.reset();
    folders_.clear();
    // The members are plain content: they go to the private temporary folder or nowhere,
    // into a file without a name where the system allows (a killed build leaves none of it
    // behind). A small pack's members stay in memory, where each member record is written
    // once its length is known, and the file system sees nothing of the build but its
    // result; the private folder must still be there (a build never puts its plain content
    // anywhere else).
    std::string temp;
    if (plain_in_memory_ && get_temp_dir(temp) == 0) {
        plain_held_ = true;
        plain_.clear();
        if (!to_memory) open_target_in_place();
        state_ = STATE_OPEN;
        return 0;
    }
    if (fd_paths_available() && temp_file_create_unnamed(temp_fd_) == 0) {
        temp_unnamed_ = true;
        temp = fd_path(temp_fd_);
    } else if (make_temp_file_name(temp) || file_create(temp_fd_, temp)) {
        temp_fd_ = -1;
        remove_made_target();
        return fail(ERR_CREATE);
    }
    temp_path_ = temp;
    if (temp_unnamed_) open_target_in_place();
    state_ = STATE_OPEN;
    return 0;
}

// An empty target in the private temporary base (a run's pack file, made to hold its name)
// is written where it is: nobody reads it meanwhile and it is never flushed, so a file beside
// it exchanged with it would only cost a file made and one freed per pack. A failed seal
// empties it again.
void PackFile::open_target_in_place() {
    if (given_target_fd_ >= 0) {
        target_fd_ = given_target_fd_;
        given_target_fd_ = -1;
        return;
    }
    const size_t slash = target_.rfind('/');
    if (slash == std::string::npos || slash == 0 || !in_private_temp_base(target_.substr(0, slash))) return;
    const int fd = ::open(target_.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0 && st.st_nlink == 1)
        target_fd_ = fd;
    else
        ::close(fd);
}

// The member record in memory: its length field is filled in once the compressed file
// behind it is complete.
int PackFile::write_member_in_memory(const std::string& source, const std::function<int()>& compress) {
    const size_t start = plain_.size();
    plain_.append(PACK_LENGTH_FIELD, '\0');
    if (compress()) {
        const int code = get_last_error();
        pack_show_message(pack_member_error_text(code), source);
        return fail(code);
    }
    uint32_t length = 0;
    if (pack_member_length(start, plain_.size(), length)) {
        const LastErrorGuard keep;
        pack_show_message(ERR_COMPRESS_OTHER, source);
        return 1;
    }
    pack_length_encode(length, reinterpret_cast<uint8_t*>(plain_.data() + start));
    return 0;
}

int PackFile::write_member(const std::string& source, int fd, const std::string& stored_name,
                           ProgressCallback callback, int method) {
    return write_member_with(source, fd, [&] {
        return compress_file_to_handle(source.c_str(), fd, stored_name.c_str(), callback, method);
    });
}

// The member record around a compressed file that `compress` writes at the file's position.
int PackFile::write_member_with(const std::string& source, int fd, const std::function<int()>& compress) {
    uint64_t start = 0;
    if (pack_begin_member(fd, start)) {
        pack_show_message(ERR_COMPRESS_OTHER, source);
        return 1;
    }
    if (compress()) {
        const int code = get_last_error();
        pack_show_message(pack_member_error_text(code), source);
        return fail(code);
    }
    uint64_t end = 0;
    uint32_t length = 0;
    if (file_tell(fd, end) || pack_member_length(start, end, length) ||
        pack_finish_member(fd, start, length)) {
        const LastErrorGuard keep;
        pack_show_message(ERR_COMPRESS_OTHER, source);
        return 1;
    }
    return 0;
}

std::string pack_stored_name(const std::string& source, const char* stored_name) {
    std::string name = stored_name ? std::string(stored_name) : path_file_name(source);
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

// A name that is a folder of a member already packed, or whose folders include a member's
// name, could not be extracted: one path cannot be a file and a folder.
bool PackFile::name_clashes_with_folder(const std::string& name) const {
    if (folders_.count(name)) return true;
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
        if (names_.is_interned(name.substr(0, slash).c_str())) return true;
    return false;
}

int PackFile::check_member(const std::string& source, const std::string& name, FileStat& st) {
    if (state_ != STATE_OPEN || path_check(source)) return fail(ERR_BAD_PARAMETER);
    if (file_stat(source, st) || (st.attributes & FILE_ATTR_FOLDER)) {
        pack_show_message(ERR_FILE_NOT_EXIST, source);
        return fail(ERR_NOT_EXIST);
    }
    // A name the extractor would refuse makes a pack that can never be restored.
    if (!pack_member_name_is_safe(name)) return fail(ERR_BAD_PARAMETER);
    if (names_.is_interned(name.c_str()) || name_clashes_with_folder(name)) return fail(ERR_ALREADY_EXIST);
    if (!names_.intern(name.c_str(), name.size())) return fail(ERR_MEMORY);
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
        folders_.insert(name.substr(0, slash));
    return 0;
}

void PackFile::record_member(const std::string& source, std::string name, const FileStat& st) {
    PackMember m;
    m.attributes = st.attributes;
    m.size = st.size;
    m.created = st.created;
    m.accessed = st.accessed;
    m.modified = st.modified;
    m.path = source;
    m.name = std::move(name);
    members_.push_back(std::move(m));
}

int PackFile::add_file(const std::string& source, const char* stored_name, ProgressCallback callback,
                       int method) {
    std::string name = pack_stored_name(source, stored_name);
    FileStat st;
    if (check_member(source, name, st)) return 1;
    if (plain_held_) {
        if (write_member_in_memory(source, [&] {
                return compress_file_to_memory(source.c_str(), plain_, name.c_str(), callback, method);
            }))
            return 1;
    } else if (write_member(source, temp_fd_, name, callback, method)) {
        return 1;
    }
    record_member(source, std::move(name), st);
    return 0;
}

int PackFile::seal_into_target(int method, ProgressCallback callback) {
    PackInfo info;
    info.owner = owner_;
    info.title = title_;
    info.compress = method;
    info.members = members_;
    std::string text, sealed;
    if (pack_info_build(info, text) || pack_info_seal(text, pass_phrase_.c_str(), sealed))
        return fail(ERR_MEMORY);
    if (plain_held_)
        return encrypt_memory_to_file(plain_, target_, target_fd_, pass_phrase_.c_str(), sealed.c_str(),
                                      owner_.c_str(), callback, bytes_out_);
    // An unnamed file is still open: it is read through its handle.
    if (target_fd_ >= 0)
        return encrypt_handle_in_place(temp_fd_, target_fd_, pass_phrase_.c_str(), sealed.c_str(),
                                       owner_.c_str(), callback);
    if (temp_unnamed_)
        return encrypt_file_from_handle(temp_fd_, target_, pass_phrase_.c_str(), sealed.c_str(),
                                        owner_.c_str(), callback);
    return encrypt_file(temp_path_.c_str(), target_.c_str(), pass_phrase_.c_str(), sealed.c_str(),
                        owner_.c_str(), callback);
}

int PackFile::finish(int method, ProgressCallback callback) {
    int end_mark = 0;
    if (plain_held_) {
        plain_.append(PACK_LENGTH_FIELD, '\0');
    } else {
        end_mark = pack_write_end_mark(temp_fd_);
        // An unnamed file lasts only while it is open: it stays open until the pack is sealed.
        if (!temp_unnamed_) file_close(temp_fd_);
    }
    if (end_mark) {
        remove_made_target();
        return 1;
    }
    if (members_.empty()) {
        pack_show_message(ERR_FAILED);
        return fail(ERR_NO_DATA);
    }
    if (seal_into_target(method, callback)) {
        const LastErrorGuard keep;
        remove_made_target();
        return 1;
    }
    return 0;
}

int PackFile::close(int method, ProgressCallback callback) {
    if (state_ != STATE_OPEN) return 0;
    state_ = STATE_NEW;
    const int result = finish(method, callback);
    const LastErrorGuard keep;
    discard_temp();
    return result;
}
