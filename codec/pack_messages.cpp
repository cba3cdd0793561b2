/*
 * Maps a compressor or decompressor failure code to the text id shown for it, and shows error
 * message boxes through the interface hook. A thread that has set a keeping list gets its messages
 * appended there instead, and they can later be shown in order.
 */
#include "codec/pack_messages.h"

#include "core/error_codes.h"
#include "core/text_ids.h"
#include "core/translation.h"
#include "core/ui_hooks.h"
#include "core/visible_text.h"

int pack_member_error_text(int code) {
    switch (code) {
        case ERR_CANCELLED:
            return ERR_CANCELLED;
        case ERR_MEMORY:
            return ERR_COMPRESS_MEMORY;
        case ERR_OPEN:
            return ERR_COMPRESS;
        case ERR_CREATE:
            return ERR_COMPRESS_CREATE;
        // Cancellation passes through unchanged; any unlisted code becomes ERR_COMPRESS_OTHER.
        default:
            return ERR_COMPRESS_OTHER;
    }
}

namespace {

// Per thread, so one worker's keeping never swallows another thread's messages; null means show at
// once.
thread_local std::vector<PackMessage>* t_kept = nullptr;

}  // namespace

void pack_show_message(int text_id, const std::string& arg) {
    if (t_kept) {
        t_kept->push_back({text_id, arg});
        return;
    }
    // The argument is a member's name or a file's path: shown with its hidden characters visible.
    ui_message_box(tr_format(text_id, visible_text(arg)), std::string(tr(TEXT_CAPTION_ERROR)),
                   MB_OK | MB_ICONERROR);
}

void pack_keep_messages(std::vector<PackMessage>* into) {
    t_kept = into;
}

void pack_show_messages(const std::vector<PackMessage>& messages) {
    for (const PackMessage& m : messages) pack_show_message(m.text_id, m.arg);
}
