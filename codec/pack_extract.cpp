// PackFile::extract: a pack's members restored into a folder, in stages (see PackStage):
// every name is checked first, each member is decoded into a temporary file beside its
// target, and all are put in place only when the whole pack has decoded. A damaged or
// crafted pack leaves the folder as it was; a cancel puts in place what was complete.
#include "codec/pack_file.h"

#include "codec/codec_workers.h"
#include "codec/compressed_file.h"
#include "codec/envelope.h"
#include "codec/member_pool.h"
#include "codec/memory_budget.h"
#include "codec/pack_header.h"
#include "codec/pack_member.h"
#include "codec/pack_messages.h"
#include "codec/pack_stage.h"
#include "codec/restore_target.h"
#include "core/file_handle.h"
#include "core/file_info.h"
#include "core/file_ops.h"
#include "core/heap_trim.h"
#include "core/last_error.h"
#include "core/path_ops.h"
#include "core/temp_names.h"
#include "core/trace.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// A description of this many bytes (some thousands of members) leaves enough heap behind,
// once parsed and planned, to be worth giving back; a restore's one-member packs do not.
constexpr size_t kLargeDescription = 256 * 1024;

// Names come from the encrypted pack_info, so the trace says which member, not its name.
int refuse_member(const std::string& pack, size_t index, const char* why, int code) {
    set_last_error(code);
    trace_error("PackFile::extract", "member %zu of %s refused: %s", index, pack.c_str(), why);
    return 1;
}

// Where one member's compressed file lies in the plain content.
struct MemberRecord {
    uint64_t offset = 0;
    uint32_t length = 0;
};

// The length field at offset of the plain content; false where the content ends inside it.
bool read_length_at(const MemberBytes& plain, uint64_t offset, uint32_t& length) {
    uint8_t field[PACK_LENGTH_FIELD];
    if (offset > plain.size || plain.size - offset < sizeof field) return false;
    if (plain.memory) {
        std::memcpy(field, plain.memory + offset, sizeof field);
    } else {
        size_t got = 0;
        if (file_read_at(plain.fd, field, sizeof field, offset, got) || got != sizeof field) return false;
    }
    length = pack_length_decode(field);
    return true;
}

// The records of up to `count` members, read from the length fields in order and up to the
// first that is not sound; `fault` then says why that member is refused (null when none is).
void read_member_records(const MemberBytes& plain, size_t count, std::vector<MemberRecord>& records,
                         const char*& fault) {
    records.clear();
    fault = nullptr;
    const uint64_t file_size = plain.size;
    uint64_t offset = 0;
    for (size_t i = 0; i < count; ++i) {
        uint32_t length = 0;
        if (!read_length_at(plain, offset, length)) {
            fault = "the content ends inside a length";
            return;
        }
        offset += PACK_LENGTH_FIELD;
        // A builder ends the list after the last file only; an earlier end lost members.
        if (length == 0) {
            fault = "the members end before the file list";
            return;
        }
        if (length > file_size - offset) {
            fault = "its length runs past the content";
            return;
        }
        records.push_back(MemberRecord{offset, length});
        offset += length;
    }
}

MemberBytes member_of(const MemberBytes& plain, const MemberRecord& record) {
    return MemberBytes{plain.fd, plain.memory, record.offset, record.length};
}

// The envelope header of the pack at path; a pack that the header's read took whole (a
// small one) stays in whole, else whole is empty. One open and read of the file.
int read_header_keeping_small_pack(const std::string& path, PackHeader& header, std::string& whole) {
    whole.clear();
    FileHandle fd = INVALID_FILE_HANDLE;
    uint64_t size = 0;
    if (file_open_sized(fd, path, FILE_OPEN_READ, size)) return 1;
    std::string head;
    const int result = pack_read_header(fd, size, header, head);
    {
        const LastErrorGuard keep;
        file_close(fd);
    }
    if (result) return 1;
    if (head.size() == size) whole = std::move(head);
    return 0;
}

// The plain content of a small pack read whole: checked and decrypted where it lies, and
// the members decoded from there, with no file made for it. Wiped when it goes.
class PlainInMemory {
public:
    PlainInMemory() = default;
    PlainInMemory(const PlainInMemory&) = delete;
    PlainInMemory& operator=(const PlainInMemory&) = delete;
    ~PlainInMemory() { Secret().take(envelope_); }

    int decrypt(std::string& envelope, const std::string& pass_phrase) {
        envelope_ = std::move(envelope);
        return decrypt_envelope_in_place(envelope_, pass_phrase.c_str(), false, offset_, size_);
    }
    MemberBytes content() const {
        return MemberBytes{-1, reinterpret_cast<const uint8_t*>(envelope_.data()) + offset_, 0, size_};
    }

private:
    std::string envelope_;
    size_t offset_ = 0;
    size_t size_ = 0;
};

// A decoded file's writing to the disk starts now, so the flush before the extraction's
// end finds little left to do.
void start_writeback(int fd) {
    (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);  // a hint: the flush checks
}

// The answers a member's restore obeys: the replace question and the pass's position and end.
bool answer_counts(uint32_t event) {
    return event == PROGRESS_ASK_REPLACE || event == PROGRESS_PASS_POSITION || event == PROGRESS_PASS_END;
}

// Decodes member index into a new temporary file beside its target with `decode`, names
// the file once it is whole and starts its writing to the disk; completed tells whether it
// is whole. Touches nothing but the member's own temporary file.
template <typename Decode>
int decode_into_temp(PackStage& stage, size_t index, bool& completed, Decode decode) {
    int out = -1;
    completed = false;
    if (stage.create_temp(index, out)) return 1;
    int result = decode(out, completed);
    int code = get_last_error();
    if (completed && stage.keep_temp(index, out)) {
        completed = false;
        result = 1;
        code = get_last_error();
    }
    if (completed) start_writeback(out);
    if (::close(out) != 0 && result == 0) {
        completed = false;
        return fail(ERR_WRITE);
    }
    return result ? fail(code) : 0;
}

}  // namespace

int PackFile::decode_member(const MemberBytes& member, PackStage& stage, size_t index,
                            ProgressCallback callback) {
    PackStage::Member& m = stage.member(index);
    const MemberRestore restore{stage.final_path(index), m.replaces};
    bool completed = false;
    const int result = decode_into_temp(stage, index, completed, [&](int out, bool& whole) {
        return decompress_member_into(member, m.name, out, restore, callback, whole);
    });
    m.decoded = completed;
    return result;
}

namespace {

// A member's failure as the extraction reports it: its message, and a trace line for damage.
int member_failed(const std::string& pack, const PackStage& stage, size_t index, int code) {
    pack_show_message(pack_member_error_text(code), stage.member(index).name);
    if (code == ERR_BAD_DATA) return refuse_member(pack, index, "damaged, or not the member announced", code);
    return fail(code);
}

// Sends the worker's events of member i as they come and takes its result over. A refused
// answer ends the member as it would have ended on this thread: cancelled, and put in place
// only when the refusal came after the file was whole.
int take_pooled_member(MemberPool& pool, size_t i, const std::string& pack, PackStage& stage,
                       ProgressCallback callback) {
    MemberEvent e;
    while (pool.next_event(i, e)) {
        const bool go_on = progress_send(callback, e.event, e.value, e.has_text ? e.text.c_str() : nullptr);
        if (go_on || !answer_counts(e.event)) continue;
        pool.stop(i);
        MemberOutcome out;
        (void)pool.result(i, out);  // cancelled either way
        pool.release(i);
        // The existing file may not be replaced: this member is left out, the others go on.
        if (e.event == PROGRESS_ASK_REPLACE) {
            stage.member(i).decoded = false;
            return 0;
        }
        // A decoder stopped inside its method still ends its pass; a stored copy does not.
        if (e.event == PROGRESS_PASS_POSITION && out.method_pass)
            progress_send(callback, PROGRESS_PASS_END, PROGRESS_NO_VALUE);
        stage.member(i).decoded = e.event == PROGRESS_PASS_END && out.completed;
        return member_failed(pack, stage, i, ERR_CANCELLED);
    }
    MemberOutcome out;
    const int result = pool.result(i, out);
    const int code = get_last_error();
    pool.release(i);
    stage.member(i).decoded = out.completed;
    return result ? member_failed(pack, stage, i, code) : 0;
}

// The members decoded on workers, each into its temporary file beside its target. The
// calling thread takes them in order, sends their events and obeys the answers as one
// thread decoding them would; members decoded ahead of a failure or a cancel are never put
// in place.
int restore_members_pooled(const MemberBytes& plain, const std::string& pack, PackStage& stage,
                           ProgressCallback callback, const std::vector<uint64_t>& sizes,
                           const std::vector<MemberRecord>& records, const char* fault, unsigned workers) {
    // The pool goes (its workers stopped) before the caller rolls back what they made.
    MemberPool pool(records.size(), workers, codec_memory_budget(),
                    [&](size_t i, const ProgressSink& events, PpmdCoder& coder, MemberOutcome& out) {
                        // The plain content is read at offsets: the workers share it.
                        // Its final path is made here, not held for every member at once.
                        const MemberRestore restore{stage.final_path(i), stage.member(i).replaces};
                        return decode_into_temp(stage, i, out.completed, [&](int file, bool& whole) {
                            return decompress_member_to_handle(member_of(plain, records[i]),
                                                               stage.member(i).name, file, restore, events,
                                                               coder, whole, out.method_pass);
                        });
                    });
    uint64_t restored_size = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        if (i == records.size()) return refuse_member(pack, i, fault, ERR_BAD_DATA);
        if (take_pooled_member(pool, i, pack, stage, callback)) return 1;
        restored_size += sizes[i];
        if (!progress_send(callback, PROGRESS_EXTRACT_POSITION, static_cast<int64_t>(restored_size)))
            return fail(ERR_CANCELLED);
    }
    return 0;
}

}  // namespace

int PackFile::restore_members(const MemberBytes& plain, const std::string& pack, PackStage& stage,
                              const std::vector<uint64_t>& sizes, ProgressCallback callback) {
    std::vector<MemberRecord> records;
    const char* fault = nullptr;
    read_member_records(plain, left_out_at_.size(), records, fault);
    // The records of members left out are read past, never decoded.
    size_t kept = 0;
    for (size_t i = 0; i < records.size(); ++i)
        if (!left_out_at_[i]) records[kept++] = records[i];
    records.resize(kept);
    // A pack of one member (most of a restore's) needs no look at the CPUs it may use.
    const unsigned workers = records.size() > 1 ? std::min<size_t>(codec_worker_count(), records.size()) : 1;
    if (workers > 1)
        return restore_members_pooled(plain, pack, stage, callback, sizes, records, fault, workers);
    uint64_t restored_size = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        if (i == records.size()) return refuse_member(pack, i, fault, ERR_BAD_DATA);
        // A member whose existing file may not be replaced is left out; the others go on.
        if (decode_member(member_of(plain, records[i]), stage, i, callback) &&
            get_last_error() != ERR_FILE_EXISTS)
            return member_failed(pack, stage, i, get_last_error());
        restored_size += sizes[i];
        if (!progress_send(callback, PROGRESS_EXTRACT_POSITION, static_cast<int64_t>(restored_size)))
            return fail(ERR_CANCELLED);
    }
    return 0;
}

int PackFile::extract(const std::string& pack_path, const std::string& folder, const std::string& pass_phrase,
                      ProgressCallback callback, std::string* first_path, PlacementBatch* batch) {
    if (first_path) first_path->clear();
    if (state_ == STATE_OPEN || path_check(pack_path) || path_check(folder)) return fail(ERR_BAD_PARAMETER);
    return extract_into(pack_path, nullptr, folder, pass_phrase, callback, first_path, batch);
}

int PackFile::extract_in_memory(std::string pack, const std::string& name, const std::string& folder,
                                const std::string& pass_phrase, ProgressCallback callback,
                                std::string* first_path, PlacementBatch* batch) {
    if (first_path) first_path->clear();
    if (state_ == STATE_OPEN || path_check(folder)) return fail(ERR_BAD_PARAMETER);
    return extract_into(name, &pack, folder, pass_phrase, callback, first_path, batch);
}

// Checks every member's name and where it goes; nothing is written yet. The names move to
// the stage and the sizes of the members kept to sizes; the description's list goes, so
// that a pack of many members is not held twice while it decodes.
int PackFile::plan_members(const std::string& pack_path, const std::string& folder,
                           std::vector<PackMember>& members, PackStage& stage, std::vector<uint64_t>& sizes,
                           uint64_t& total) {
    total = 0;
    sizes.clear();
    left_out_.clear();
    left_out_at_.assign(members.size(), false);
    std::vector<std::string> names;
    names.reserve(members.size());
    sizes.reserve(members.size());
    for (size_t i = 0; i < members.size(); ++i) {
        PackMember& m = members[i];
        if (const int reason = pack_member_name_fault(m.name)) {
            if (!leave_out_unsafe_) return refuse_member(pack_path, i, "unsafe name", ERR_BAD_DATA);
            trace_error("PackFile::extract", "member %zu of %s left out: unsafe name", i, pack_path.c_str());
            left_out_.push_back(LeftOutMember{std::move(m.name), reason});
            left_out_at_[i] = true;
            continue;
        }
        names.push_back(stored_name_normalised(m.name));
        // A target path too long to name is refused before anything is written.
        std::string target;
        if (path_join(target, folder, {names.back()})) return 1;
        sizes.push_back(m.size);
        total += m.size;
    }
    std::vector<PackMember>().swap(members);
    return stage.plan(folder, std::move(names));
}

int PackFile::extract_into(const std::string& pack_path, std::string* in_memory, const std::string& folder,
                           const std::string& pass_phrase, ProgressCallback callback, std::string* first_path,
                           PlacementBatch* batch) {
    progress_send(callback, PROGRESS_BUSY, PROGRESS_BUSY_ON);
    description_unreadable_ = false;

    PackHeader header;
    std::string whole;  // the whole pack, when reading its header took it all
    if (in_memory) {
        if (in_memory->empty() || pack_read_header_in_memory(*in_memory, header)) return fail(ERR_BAD_DATA);
        whole = std::move(*in_memory);
    } else if (read_header_keeping_small_pack(pack_path, header, whole)) {
        return 1;
    }
    description_unreadable_ = !header.pack_info || header.pack_info->empty();
    if (description_unreadable_) return fail(ERR_BAD_DATA);
    PackInfo info;
    bool large_description = false;
    {
        // The description's texts go once parsed: a pack of many members holds megabytes there.
        std::string text;
        const int unsealed = pack_info_unseal(*header.pack_info, pass_phrase.c_str(), text);
        header.pack_info.reset();
        large_description = text.size() >= kLargeDescription;
        if (unsealed || pack_info_parse(text, info)) {
            description_unreadable_ = true;
            progress_send(callback, PROGRESS_BUSY, PROGRESS_BUSY_DONE);
            return fail(ERR_BAD_DATA);
        }
    }
    declined_ = approve_ && !approve_(info.members);
    if (declined_) {
        progress_send(callback, PROGRESS_BUSY, PROGRESS_BUSY_DONE);
        return 0;
    }

    PackStage stage;
    if (batch) stage.name_temps_at_once();
    stage.use_open_root(open_target_fd_);
    uint64_t total = 0;
    std::vector<uint64_t> sizes;
    if (plan_members(pack_path, folder, info.members, stage, sizes, total)) return 1;

    // The plain content never has a name on disk: a killed run leaves none of it behind. A
    // small pack read whole is decrypted from those bytes into memory, without events (a
    // caller that follows them gets the file's decryption and its events); so is a pack
    // handed over in memory.
    const bool from_memory = in_memory != nullptr || (!whole.empty() && callback == nullptr);
    PlainInMemory decrypted;
    MemberBytes plain;
    if (from_memory) {
        if (decrypted.decrypt(whole, pass_phrase)) return 1;
        plain = decrypted.content();
    } else {
        int fd = -1;
        if (temp_file_create_unnamed(fd)) return 1;
        temp_fd_ = fd;
        uint64_t size = 0;
        if (decrypt_file_to_handle(pack_path, fd, pass_phrase.c_str(), callback) ||
            file_handle_size(fd, size)) {
            const LastErrorGuard keep;
            discard_temp();
            return 1;
        }
        plain = MemberBytes{fd, nullptr, 0, size};
    }
    progress_send(callback, PROGRESS_BUSY, PROGRESS_BUSY_DONE);
    // What the description took (parsed, planned, and read again with the envelope's header
    // for the decryption) is free now but would stay resident while the members decode.
    if (large_description) heap_trim();

    int result = stage.make_folders();
    if (result == 0 && !progress_send(callback, PROGRESS_EXTRACT_START, static_cast<int64_t>(total)))
        result = fail(ERR_CANCELLED);
    if (result == 0) {
        if (first_path && stage.size() > 0) result = path_join(*first_path, folder, {stage.member(0).name});
        if (result == 0) result = restore_members(plain, pack_path, stage, sizes, callback);
    }
    int code = get_last_error();
    discard_temp();
    // A cancel keeps what was complete, as a run stopped by the user always has; any other
    // failure puts nothing in place.
    if ((result == 0 || code == ERR_CANCELLED) && (batch ? stage.hand_over(*batch) : stage.commit())) {
        result = 1;
        code = get_last_error();
    }
    stage.rollback();
    if (result) return fail(code);
    progress_send(callback, PROGRESS_EXTRACT_END, PROGRESS_NO_VALUE);
    state_ = STATE_EXTRACTED;
    return 0;
}
