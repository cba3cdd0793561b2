// PackFile::extract: a pack's members restored into a folder, in stages (see PackStage):
// every name is checked first, each member is decoded into a temporary file beside its
// target, and all are put in place only when the whole pack has decoded. A damaged or
// crafted pack leaves the folder as it was; a cancel puts in place what was complete.
#include "codec/pack_file.h"

#include "codec/compressed_file.h"
#include "codec/envelope.h"
#include "codec/pack_header.h"
#include "codec/pack_member.h"
#include "codec/pack_messages.h"
#include "codec/pack_stage.h"
#include "codec/restore_target.h"
#include "core/file_handle.h"
#include "core/file_info.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/path_ops.h"
#include "core/temp_names.h"
#include "core/trace.h"

#include <unistd.h>

namespace {

// Names come from the encrypted pack_info, so the trace says which member, not its name.
int refuse_member(const std::string& pack, size_t index, const char* why, int code) {
    set_last_error(code);
    trace_error("PackFile::extract", "member %zu of %s refused: %s", index, pack.c_str(), why);
    return 1;
}

}  // namespace

int PackFile::decode_member(int plain_fd, uint64_t offset, uint32_t length, PackStage& stage, size_t index,
                            ProgressCallback callback) {
    PackStage::Member& m = stage.member(index);
    int out = -1;
    if (stage.create_temp(index, out)) return 1;
    MemberRestore restore{stage.final_path(index), m.replaces};
    bool completed = false;
    int result = decompress_member_into(plain_fd, offset, length, m.name, out, restore, callback, completed);
    int code = get_last_error();
    if (completed && stage.keep_temp(index, out)) {
        completed = false;
        result = 1;
        code = get_last_error();
    }
    if (::close(out) != 0 && result == 0) return fail(ERR_WRITE);
    m.decoded = completed;
    return result ? fail(code) : 0;
}

int PackFile::restore_members(int fd, const std::string& pack, PackStage& stage, ProgressCallback callback) {
    uint64_t file_size = 0, offset = 0, restored_size = 0;
    if (file_handle_size(fd, file_size)) return 1;
    for (size_t i = 0; i < members_.size(); ++i) {
        const PackMember& m = members_[i];
        uint32_t length = 0;
        if (pack_read_length(fd, length))
            return refuse_member(pack, i, "the content ends inside a length", ERR_BAD_DATA);
        offset += PACK_LENGTH_FIELD;
        // A builder ends the list after the last file only; an earlier end lost members.
        if (length == 0) return refuse_member(pack, i, "the members end before the file list", ERR_BAD_DATA);
        if (length > file_size - offset)
            return refuse_member(pack, i, "its length runs past the content", ERR_BAD_DATA);
        if (decode_member(fd, offset, length, stage, i, callback)) {
            const int code = get_last_error();
            pack_show_message(pack_member_error_text(code), m.name);
            if (code == ERR_BAD_DATA)
                return refuse_member(pack, i, "damaged, or not the member announced", code);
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
    return extract_into(pack_path, folder, pass_phrase, callback, first_path);
}

// Checks every member's name and where it goes; nothing is written yet.
int PackFile::plan_members(const std::string& pack_path, const std::string& folder, PackStage& stage,
                           uint64_t& total) {
    total = 0;
    std::vector<std::string> names;
    for (size_t i = 0; i < members_.size(); ++i) {
        PackMember& m = members_[i];
        if (!pack_member_name_is_safe(m.name))
            return refuse_member(pack_path, i, "unsafe name", ERR_BAD_DATA);
        m.name = stored_name_normalised(m.name);
        if (path_join(m.path, folder, {m.name})) return 1;
        names.push_back(m.name);
        total += m.size;
    }
    return stage.plan(folder, names);
}

int PackFile::extract_into(const std::string& pack_path, const std::string& folder,
                           const std::string& pass_phrase, ProgressCallback callback,
                           std::string* first_path) {
    progress_send(callback, PROGRESS_BUSY, PROGRESS_BUSY_ON);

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
    PackStage stage;
    uint64_t total = 0;
    if (plan_members(pack_path, folder, stage, total)) return 1;

    // The plain content never has a name on disk: a killed run leaves none of it behind.
    int fd = -1;
    if (temp_file_create_unnamed(fd)) return 1;
    temp_fd_ = fd;
    if (decrypt_file_to_handle(pack_path, fd, pass_phrase.c_str(), callback) ||
        file_seek(fd, 0, FILE_SEEK_BEGIN)) {
        const int code = get_last_error();
        discard_temp();
        return fail(code);
    }
    progress_send(callback, PROGRESS_BUSY, PROGRESS_BUSY_DONE);

    int result = stage.make_folders();
    if (result == 0 && !progress_send(callback, PROGRESS_EXTRACT_START, static_cast<int64_t>(total)))
        result = fail(ERR_CANCELLED);
    if (result == 0) {
        if (first_path && !members_.empty()) *first_path = members_.front().path;
        result = restore_members(fd, pack_path, stage, callback);
    }
    int code = get_last_error();
    discard_temp();
    // A cancel keeps what was complete, as a run stopped by the user always has; any other
    // failure puts nothing in place.
    if ((result == 0 || code == ERR_CANCELLED) && stage.commit()) {
        result = 1;
        code = get_last_error();
    }
    stage.rollback();
    if (result) return fail(code);
    progress_send(callback, PROGRESS_EXTRACT_END, PROGRESS_NO_VALUE);
    state_ = STATE_EXTRACTED;
    return 0;
}
