// PackFile::create_from_filelist: the whole build of a pack from its order document.
#include "codec/pack_file.h"

#include "codec/pack_filelist.h"
#include "core/file_ops.h"
#include "core/last_error.h"

int PackFile::create_from_filelist(xml& filelist, const std::string& target, const std::string& pass_phrase,
                                   ProgressCallback callback) {
    if (state_ == STATE_OPEN) return fail(ERR_BAD_PARAMETER);
    const int method = filelist_type(filelist);
    uint64_t total = 0;
    std::vector<PackSource> sources;
    if (filelist_complete(filelist, total) || filelist_sources(filelist, sources)) return 1;

    if (open(target, filelist_text(filelist, "title"), filelist_text(filelist, "owner"), pass_phrase))
        return 1;  // open removes a target it made
    progress_send(callback, PROGRESS_PACK_START, static_cast<int64_t>(total));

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

    progress_send(callback, PROGRESS_PACK_END, PROGRESS_NO_VALUE);
    progress_send(callback, PROGRESS_BUSY, PROGRESS_BUSY_ON);
    const int result = close(method, callback);
    const int code = get_last_error();
    progress_send(callback, PROGRESS_BUSY, PROGRESS_BUSY_DONE);
    // close leaves the empty target of open behind a pack without members; a failed build
    // leaves nothing it made.
    if (result) {
        remove_made_target();
        set_last_error(code);
    }
    return result;
}
