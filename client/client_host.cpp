/*
 * Sends each request to the hook installed in the single ClientHost, or falls back to a default:
 * the core's message box, no cancel, and no news of catalog changes.
 */
#include "client/client_host.h"

#include "core/text_ids.h"
#include "core/translation.h"
#include "core/ui_hooks.h"

namespace {

// Counts the live WaitCursor scopes, so that only the first scope switches the hook on and only
// the last switches it off.
int g_wait_depth = 0;

}  // namespace

ClientHost& client_host() {
    static ClientHost host;
    return host;
}

int host_message_box(int text_id, const std::string& text, unsigned flags) {
    if (client_host().message_box) return client_host().message_box(text_id, text, flags);
    return ui_message_box(text, tr_caption(TEXT_CAPTION_OK), flags);
}

void host_show_text(int text_id) {
    (void)host_message_box(text_id, std::string(tr(text_id)), MB_OK);
}

void host_catalog_changed() {
    if (client_host().catalog_changed) client_host().catalog_changed();
}

bool host_cancel_requested() {
    return client_host().cancel_requested && client_host().cancel_requested();
}

WaitCursor::WaitCursor() {
    if (g_wait_depth++ == 0 && client_host().wait_cursor) client_host().wait_cursor(true);
}

WaitCursor::~WaitCursor() {
    if (--g_wait_depth == 0 && client_host().wait_cursor) client_host().wait_cursor(false);
}

int WaitCursor::depth() {
    return g_wait_depth;
}
