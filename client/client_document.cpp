/*
 * Keeps the session's client document and its table of bookmark cursors, both stored in the
 * session state, so every caller sees one document per session. Opening a bookmark first closes
 * its old cursor, so a slot never leaks a cursor, and clear_document closes every slot before
 * emptying the document.
 */
#include "client/client_document.h"

#include "client/session_state.h"
#include "core/last_error.h"

namespace DataMan {
namespace {

unsigned short* bookmarks() {
    return session_state().bookmarks;
}

}  // namespace

xml& doc() {
    return session_state().doc;
}

// b must be below BM_COUNT, because the table is indexed without a check.
unsigned short bookmark(Bookmark b) {
    return bookmarks()[b];
}

bool bookmark_open(Bookmark b) {
    return bookmarks()[b] != xml::NO_CURSOR;
}

void close_bookmark(Bookmark b) {
    if (bookmarks()[b] != xml::NO_CURSOR) (void)doc().close_cursor(bookmarks()[b]);
    // The slot is reset even when closing the cursor reports an error.
    bookmarks()[b] = xml::NO_CURSOR;
}

int open_bookmark(Bookmark b, unsigned short from, const char* path) {
    close_bookmark(b);
    unsigned short cursor = xml::NO_CURSOR;
    // The slot was closed first, so a failed open leaves it at NO_CURSOR.
    if (doc().open_cursor(&cursor, from, path)) return 1;
    bookmarks()[b] = cursor;
    return 0;
}

int open_bookmark_where(Bookmark b, unsigned short from, const char* list_path, const char* key,
                        const char* value) {
    close_bookmark(b);
    unsigned short cursor = xml::NO_CURSOR;
    if (doc().clone_cursor(&cursor, from)) return 1;
    if (doc().find(cursor, list_path, key, value)) {
        // The search's own error is kept when there is one, otherwise ERR_NOT_EXIST, so the
        // temporary clone can be closed before fail sets it.
        const int code = last_error_or(ERR_NOT_EXIST);
        (void)doc().close_cursor(cursor);
        return fail(code);
    }
    // The found element becomes the bookmark's base.
    unsigned short based = xml::NO_CURSOR;
    const int result = doc().open_cursor(&based, cursor, list_path);
    (void)doc().close_cursor(cursor);
    if (result) return 1;
    bookmarks()[b] = based;
    return 0;
}

void clear_document() {
    for (int b = 0; b < BM_COUNT; ++b) close_bookmark(static_cast<Bookmark>(b));
    doc().clear();
}

int replace_element(const char* path, Bookmark b, xml& source, unsigned short source_cursor,
                    const char* source_path) {
    if (b != BM_COUNT) close_bookmark(b);
    xml& d = doc();
    // The old element goes with its subtree; a missing one is no error.
    {
        const LastErrorGuard keep;
        (void)d.delete_element(0, path);
    }
    // If the copy fails, the old element is already deleted and the bookmark stays closed.
    if (d.copy_element(0, path, source, source_cursor, source_path)) return 1;
    return b == BM_COUNT ? 0 : open_bookmark(b, 0, path);
}

std::string text_at(Bookmark b, const char* path) {
    if (!bookmark_open(b)) return {};
    std::optional<std::string> text;
    const LastErrorGuard keep;
    if (doc().get_text_dup(bookmark(b), path, text)) return {};
    // A read that succeeds without any text also gives "".
    return text.value_or("");
}

}  // namespace DataMan
