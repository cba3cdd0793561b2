#include "codec/pack_messages.h"

#include "core/error_codes.h"
#include "core/text_ids.h"
#include "core/translation.h"
#include "core/ui_hooks.h"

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
        default:
            return ERR_COMPRESS_OTHER;
    }
}

void pack_show_message(int text_id, const std::string& arg) {
    ui_message_box(tr_format(text_id, arg), std::string(tr(TEXT_CAPTION_ERROR)), MB_OK | MB_ICONERROR);
}
