// PackFile::create_from_filelist: the whole build of a pack from its order document. With
// more than one worker the members are compressed in parallel, but everything the caller
// sees (the pack's bytes, the events and their answers, messages and failures) is what
// one thread working through the members in order gives.
#include "codec/pack_file.h"

#include "codec/codec_workers.h"
#include "codec/compressed_file.h"
#include "codec/member_pool.h"
#include "codec/memory_budget.h"
#include "codec/pack_filelist.h"
#include "codec/ppmd.h"
#include "core/file_handle.h"
#include "core/file_info.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/temp_names.h"

#include <unistd.h>

namespace {

// Members below this size are compressed into memory (at most the pool's window of them at
// once), and so are the plain members of a pack below it.
constexpr uint64_t kInMemoryBelow = 256 * 1024;

struct MemberJob {
    std::string source;
    std::string name;   // the stored name, '/' between folder levels
    uint64_t size = 0;  // the source's size as listed
};

// A worker's compression of one member into an unnamed temporary file of its own, which
// vanishes when it is closed, so an abandoned build leaves nothing behind.
int compress_pooled(const MemberJob& job, const std::string& temp_folder, int method,
                    const ProgressSink& events, PpmdCoder& coder, MemberOutcome& out) {
    const int fd = make_unnamed_temp_file(temp_folder, job.size < kInMemoryBelow);
    if (fd < 0) return 1;
    out.fd = fd;  // the pool closes it after a failure
    if (compress_member_to_handle(job.source, fd, job.name, events, method, coder, false)) return 1;
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    if (end < 0 || ::lseek(fd, 0, SEEK_SET) != 0) return fail(ERR_SEEK);
    out.length = static_cast<uint64_t>(end);
    out.completed = true;
    return 0;
}

// The worker's compressed file, from its start, appended to the plain content in memory.
int append_from_handle(int fd, uint64_t length, std::string& out) {
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(length));
    size_t got = 0;
    if (file_read_at(fd, out.data() + at, static_cast<size_t>(length), 0, got) || got != length) {
        out.resize(at);
        return fail(ERR_READ);
    }
    return 0;
}

}  // namespace

int PackFile::create_from_filelist(xml& filelist, const std::string& target, const std::string& pass_phrase,
                                   ProgressCallback callback) {
    return build_from_filelist(filelist, target, pass_phrase, callback, nullptr);
}

int PackFile::create_in_memory(xml& filelist, const std::string& pass_phrase, ProgressCallback callback,
                               std::string& pack) {
    pack.clear();
    return build_from_filelist(filelist, std::string(), pass_phrase, callback, &pack);
}

int PackFile::build_from_filelist(xml& filelist, const std::string& target, const std::string& pass_phrase,
                                  ProgressCallback callback, std::string* bytes) {
    if (state_ == STATE_OPEN) return fail(ERR_BAD_PARAMETER);
    const int method = filelist_type(filelist);
    uint64_t total = 0;
    std::vector<PackSource> sources;
    if (filelist_complete(filelist, total) || filelist_sources(filelist, sources)) return 1;

    plain_in_memory_ = total < kInMemoryBelow;
    if (bytes && !plain_in_memory_) return fail(ERR_BUFFER_LENGTH);
    bytes_out_ = bytes;
    const int opened =
        open(target, filelist_text(filelist, "title"), filelist_text(filelist, "owner"), pass_phrase);
    plain_in_memory_ = false;
    if (opened) {
        bytes_out_ = nullptr;
        return 1;  // open removes a target it made
    }
    progress_send(callback, PROGRESS_PACK_START, static_cast<int64_t>(total));

    // One member needs no workers (nor the look-up of their count).
    const unsigned workers =
        sources.size() > 1 ? static_cast<unsigned>(std::min<size_t>(codec_worker_count(), sources.size()))
                           : 1;
    const int built = workers > 1 ? build_members_pooled(sources, callback, method, workers)
                                  : build_members(sources, callback, method);
    if (built) {
        bytes_out_ = nullptr;
        return 1;
    }

    progress_send(callback, PROGRESS_PACK_END, PROGRESS_NO_VALUE);
    progress_send(callback, PROGRESS_BUSY, PROGRESS_BUSY_ON);
    const int result = close(method, callback);
    const LastErrorGuard keep;
    bytes_out_ = nullptr;
    progress_send(callback, PROGRESS_BUSY, PROGRESS_BUSY_DONE);
    // close leaves the empty target of open behind a pack without members; a failed build
    // leaves nothing it made.
    if (result) remove_made_target();
    return result;
}

int PackFile::build_members(const std::vector<PackSource>& sources, ProgressCallback callback, int method) {
    uint64_t packed = 0;
    for (const PackSource& s : sources) {
        if (add_file(s.path, s.name.c_str(), callback, method)) {
            progress_send(callback, PROGRESS_PACK_FAILURE, PROGRESS_NO_VALUE);
            abandon_build();
            return 1;
        }
        packed += s.size;
        if (!progress_send(callback, PROGRESS_PACK_POSITION, static_cast<int64_t>(packed))) {
            set_last_error(ERR_CANCELLED);
            abandon_build();
            return 1;
        }
    }
    return 0;
}

int PackFile::build_members_pooled(const std::vector<PackSource>& sources, ProgressCallback callback,
                                   int method, unsigned workers) {
    std::string temp_folder;
    if (get_temp_dir(temp_folder)) {
        abandon_build();
        return 1;
    }
    std::vector<MemberJob> jobs;
    jobs.reserve(sources.size());
    for (const PackSource& s : sources)
        jobs.push_back(MemberJob{s.path, pack_stored_name(s.path, s.name.c_str()), s.size});
    // The pool goes (its workers stopped, their files closed) before the build is abandoned.
    int result = 0;
    {
        MemberPool pool(jobs.size(), workers, codec_build_memory_budget(),
                        [&](size_t i, const ProgressSink& events, PpmdCoder& coder, MemberOutcome& out) {
                            return compress_pooled(jobs[i], temp_folder, method, events, coder, out);
                        });
        uint64_t packed = 0;
        for (size_t i = 0; i < sources.size() && result == 0; ++i) {
            if (add_pooled_file(pool, i, sources[i], callback, method)) {
                progress_send(callback, PROGRESS_PACK_FAILURE, PROGRESS_NO_VALUE);
                result = 1;
                break;
            }
            packed += sources[i].size;
            if (!progress_send(callback, PROGRESS_PACK_POSITION, static_cast<int64_t>(packed)))
                result = fail(ERR_CANCELLED);
        }
    }
    if (result) abandon_build();
    return result;
}

// add_file for a member a worker compresses.
int PackFile::add_pooled_file(MemberPool& pool, size_t index, const PackSource& s, ProgressCallback callback,
                              int method) {
    std::string name = pack_stored_name(s.path, s.name.c_str());
    FileStat st;
    if (check_member(s.path, name, st)) return 1;
    const auto copy = [&] { return copy_pooled_member(pool, index, name, s, callback, method); };
    if (plain_held_ ? write_member_in_memory(s.path, copy) : write_member_with(s.path, temp_fd_, copy))
        return 1;
    record_member(s.path, std::move(name), st);
    return 0;
}

// Sends the worker's events of one member as they come and obeys the answers as the
// compression itself would; then appends the worker's compressed file at the position.
int PackFile::copy_pooled_member(MemberPool& pool, size_t index, const std::string& name, const PackSource& s,
                                 ProgressCallback callback, int method) {
    const bool has_method_pass = method != COMPRESS_STORED && compress_method_available(method);
    unsigned passes = 0;
    MemberEvent e;
    while (pool.next_event(index, e)) {
        const bool go_on = progress_send(callback, e.event, e.value, e.has_text ? e.text.c_str() : nullptr);
        if (e.event == PROGRESS_PASS_START) ++passes;
        if (go_on || e.event == PROGRESS_PASS_START) continue;
        MemberOutcome ignored;
        pool.stop(index);
        (void)pool.result(index, ignored);  // given up either way
        pool.release(index);
        if (e.event == PROGRESS_PASS_POSITION && has_method_pass && passes == 1) {
            // Refused inside the method: the file is stored instead, here, as the method's
            // own loop would have gone on.
            if (plain_held_)
                return compress_member_to_memory(s.path, plain_, name, progress_sink(callback), method,
                                                 ppmd_process_coder(), true);
            return compress_member_to_handle(s.path, temp_fd_, name, progress_sink(callback), method,
                                             ppmd_process_coder(), true);
        }
        return fail(ERR_CANCELLED);
    }
    MemberOutcome out;
    if (pool.result(index, out)) {
        const LastErrorGuard keep;
        pool.release(index);
        return 1;
    }
    const int copied = plain_held_ ? append_from_handle(out.fd, out.length, plain_)
                                   : file_copy(out.fd, temp_fd_, out.length);
    const LastErrorGuard keep;
    pool.release(index);
    return copied ? 1 : 0;
}
