// The client document `DataMan::doc` of the current session: everything the client knows
// of it (the current coffer with its decrypted catalog, the current user with rights and
// logins, the holder, and the objects fetched for administration), with the fixed set of
// bookmarks (cursors) that stand on its parts. Only the data manager writes it.
#pragma once

#include "core/xml_document.h"

namespace DataMan {

xml& doc();

enum Bookmark : int {
    BM_COFFER,        // "DataMan/cur_coffer/coffer"
    BM_USER,          // "DataMan/cur_user/user"
    BM_CATALOG,       // "DataMan/cur_coffer/coffer_catalog"
    BM_RIGHTS,        // "DataMan/cur_user/rights"
    BM_ADMIN_COFFER,  // "DataMan/admin/coffer"
    BM_ADMIN_USER,    // "DataMan/admin/user"
    BM_ADMIN_RIGHTS,  // "DataMan/admin/user_rights"
    BM_ENTRY,         // a catalog pack, by index
    BM_ENTRY_FILE,    // a file of the entry
    BM_CUR_DIR,       // the current folder (none for the root)
    BM_CUR_PACK,      // the current pack
    BM_CUR_FILE,      // a file of the current pack
    BM_COUNT
};

// The cursor of the bookmark, or xml::NO_CURSOR.
unsigned short bookmark(Bookmark b);
bool bookmark_open(Bookmark b);
// Opens the bookmark on the path from the cursor (0: the root), closing it first.
[[nodiscard]] int open_bookmark(Bookmark b, unsigned short from, const char* path);
// Opens the bookmark on the element below `from`'s path whose child `key` holds `value`
// exactly; the value never becomes part of a path.
[[nodiscard]] int open_bookmark_where(Bookmark b, unsigned short from, const char* list_path, const char* key,
                                      const char* value);
void close_bookmark(Bookmark b);

// Empties the document; every bookmark closes.
void clear_document();
// Replaces the element at path (from the root) with the content of the source element:
// the element's bookmark (BM_COUNT for none) is closed first and opened again after.
[[nodiscard]] int replace_element(const char* path, Bookmark b, xml& source, unsigned short source_cursor,
                                  const char* source_path);

// A text read through a bookmark; empty when the bookmark is closed or the text absent.
std::string text_at(Bookmark b, const char* path);

}  // namespace DataMan
