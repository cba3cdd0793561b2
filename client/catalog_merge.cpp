#include "client/catalog_merge.h"

#include "client/client_document.h"
#include "client/coffer_key_holder.h"
#include "client/selections.h"
#include "client/session_state.h"
#include "codec/document_file.h"
#include "core/last_error.h"
#include "core/sha1.h"
#include "core/xml_nodes.h"
#include "engine/store/catalog_handoff.h"
#include "engine/store/coffer_catalog.h"

#include <cmath>
#include <string>

namespace DataMan {
namespace {

constexpr const char* CACHED = "DataMan/cur_coffer/coffer_catalog";

// A pack's key: its path, "/" and its id; "/" and the id for a pack of the root.
std::string pack_key(xml& d, unsigned short cursor) {
    std::optional<std::string> path, id;
    (void)d.get_text_dup(cursor, "coffer_catalog/pack/path", path);
    (void)d.get_text_dup(cursor, "coffer_catalog/pack/pack_id", id);
    return StoreModule::full_path_of(path.value_or(""), id.value_or(""));
}

// Walks the cached packs in order alongside the new ones.
class CachedWalk {
public:
    explicit CachedWalk(xml& d) : doc_(d) {
        if (!bookmark_open(BM_CATALOG) || d.clone_cursor(&cursor_, bookmark(BM_CATALOG))) return;
        at_ = d.first(cursor_, "coffer_catalog/pack") == 0;
        if (at_) key_ = pack_key(d, cursor_);
    }
    ~CachedWalk() {
        if (cursor_ != xml::NO_CURSOR) (void)doc_.close_cursor(cursor_);
    }
    CachedWalk(const CachedWalk&) = delete;
    CachedWalk& operator=(const CachedWalk&) = delete;

    // Moves to the first cached pack whose key is not below the given one; true when that
    // pack has this very key.
    bool seek(const std::string& key) {
        while (at_ && key_ < key) {
            at_ = doc_.next(cursor_, "coffer_catalog/pack") == 0;
            if (at_) key_ = pack_key(doc_, cursor_);
        }
        return at_ && key_ == key;
    }
    unsigned short cursor() const { return cursor_; }
    // False once the cached list is walked to its end (or there is none).
    bool any() const { return at_; }

private:
    xml& doc_;
    unsigned short cursor_ = xml::NO_CURSOR;
    bool at_ = false;
    std::string key_;
};

// Keeps what the cache knows of an unchanged pack in the new one (the node `pack` of the
// list, on which cursor n stands). A cached pack not decrypted yet is unchanged when its
// encrypted text is; a decrypted one when the digest of that text is, and it then gives its
// description to the new pack. A new or changed pack keeps its encrypted text, decrypted
// when it is first read (pack_descriptions).
int keep_cached_info(xml& list, xml::node* pack, CachedWalk& cached) {
    xml& d = doc();
    const xml::node* old = xml_nodes::at(d, cached.cursor(), "coffer_catalog/pack");
    const xml::node* encrypted = xml_nodes::child(pack, "encrypted_pack_info");
    if (!old || !encrypted) return 1;
    if (const xml::node* old_encrypted = xml_nodes::child(old, "encrypted_pack_info"))
        return xml_nodes::text_of(old_encrypted) == xml_nodes::text_of(encrypted) ? 0 : 1;
    const std::string digest = sha1_base64(xml_nodes::text_of(encrypted));
    const xml::node* old_info = xml_nodes::child(old, "pack_info");
    if (xml_nodes::child_text(old, "pack_info_checksum") != digest || !old_info) return 1;
    // The cached description takes the place of any the new pack brought.
    if (xml::node* stale = xml_nodes::child(pack, "pack_info")) xml_nodes::remove(list, pack, stale);
    if (!xml_nodes::add_copy(list, pack, old_info) ||
        xml_nodes::set_child_text(list, pack, "pack_info_checksum", digest))
        return 1;
    xml_nodes::remove(list, pack, xml_nodes::child(pack, "encrypted_pack_info"));
    return 0;
}

using CatalogFigures = SessionState::CatalogFigures;

// One pass over a new list (the packs of the "coffer_catalog" element): what the cache knows
// of unchanged packs, the total size, and the status bar's figures, which every refresh of
// the views would otherwise count over the whole catalog again. Nothing is decrypted here.
// The packs are walked and read by node: a cursor's path resolved again for each pack cost
// the login more than the reading itself.
int prepare_new_list(xml& list, const xml::node* catalog, uint64_t& total, CatalogFigures& figures) {
    CachedWalk cached(doc());
    total = 0;
    figures = CatalogFigures{};
    for (xml::node* pack : xml_nodes::children(catalog, "pack")) {
        if (cached.any() && xml_nodes::child(pack, "encrypted_pack_info") &&
            cached.seek(StoreModule::full_path_of(xml_nodes::child_text(pack, "path"),
                                                  xml_nodes::child_text(pack, "pack_id")))) {
            const LastErrorGuard keep;
            (void)keep_cached_info(list, pack, cached);
        }
        // A stored text ends in its NUL, so the view's data reads as a C string.
        const std::string_view size = xml_nodes::child_text_view(pack, "size");
        const uint64_t bytes = size.empty() ? 0 : std::strtoull(size.data(), nullptr, 10);
        total += bytes;
        if (xml_nodes::child_text_view(pack, "pack_type") != "pack") continue;
        ++figures.packs;
        figures.megabytes += std::ldexp(static_cast<double>(bytes), -20);
    }
    return 0;
}

// The cache's catalog element (cursor n stands on it), its packs prepared and its total
// written: what both ways in share.
int prepare_and_total(xml& list, unsigned short n, CatalogFigures& figures) {
    const xml::node* catalog = list.cursor_base(n);
    if (!catalog) return fail(ERR_BAD_DATA);
    uint64_t total = 0;
    if (prepare_new_list(list, catalog, total, figures)) return 1;
    return list.set_text(n, "coffer_catalog/coffer_size", std::to_string(total).c_str());
}

// The figures belong to the catalog the cache now holds; none when it holds none.
void keep_figures(int result, CatalogFigures figures) {
    figures.catalog =
        result == 0 && bookmark_open(BM_CATALOG) ? doc().cursor_base(bookmark(BM_CATALOG)) : nullptr;
    session_state().catalog_figures = figures.catalog ? figures : CatalogFigures{};
}

// Adds the catalog the file holds as the last child of the element at holder_path: a copy
// of the parsed catalog the engine of this process handed with this very file, which spares
// reading, checking, decrypting and parsing it again; else the file read in place.
int add_catalog(xml& d, const char* holder_path, const std::string& file) {
    if (const xml::node* handed = StoreModule::handed_catalog(file)) {
        xml::node* holder = xml_nodes::at(d, holder_path);
        if (!holder) return fail(ERR_OPEN);
        return xml_nodes::add_copy(d, holder, handed) ? 0 : 1;
    }
    ++session_state().catalog_file_reads;
    return xml_add_from_encrypted_file(d, 0, holder_path, file.c_str(), "coffer_catalog", nullptr);
}

// The holder's last catalog: the one just added beside the cached one.
xml::node* last_catalog(xml::node* holder) {
    xml::node* last = nullptr;
    for (xml::node* c : xml_nodes::children(holder, "coffer_catalog")) last = c;
    return last;
}

// Prepares a catalog that lies beside the cached one, under the same holder, against it.
int prepare_beside(xml& d, const xml::node* fresh, CatalogFigures& figures) {
    unsigned short holder = xml::NO_CURSOR;
    unsigned short n = xml::NO_CURSOR;
    int result = d.open_cursor(&holder, 0, "DataMan/cur_coffer");
    for (int at = result ? 1 : d.first(holder, "cur_coffer/coffer_catalog"); at == 0;
         at = d.next(holder, "cur_coffer/coffer_catalog"))
        if (xml_nodes::at(d, holder, "cur_coffer/coffer_catalog") == fresh) break;
    if (result == 0) result = d.open_cursor(&n, holder, "cur_coffer/coffer_catalog");
    if (result == 0 && d.cursor_base(n) != fresh) result = fail(ERR_BAD_DATA);
    if (result == 0) result = prepare_and_total(d, n, figures);
    if (n != xml::NO_CURSOR) (void)d.close_cursor(n);
    if (holder != xml::NO_CURSOR) (void)d.close_cursor(holder);
    return result;
}

}  // namespace

namespace {

// The merge of the catalog element at `path` of the loaded document.
int merge_catalog_at(xml& loaded, const char* path) {
    unsigned short n = xml::NO_CURSOR;
    if (loaded.open_cursor(&n, 0, path)) return 1;
    CatalogFigures figures;
    const int prepared = prepare_and_total(loaded, n, figures);
    (void)loaded.close_cursor(n);
    if (prepared) return 1;
    // The selections stand inside the old catalog; they are found again by id below.
    close_selection_bookmarks();
    const int replaced = replace_element(CACHED, BM_CATALOG, loaded, 0, path);
    keep_figures(replaced, figures);
    if (replaced) return 1;
    resolve_selections();
    return 0;
}

}  // namespace

int merge_coffer_catalog(xml& loaded) {
    return merge_catalog_at(loaded, "coffer_catalog");
}

int merge_coffer_catalog_file(const std::string& file) {
    xml& d = doc();
    xml::node* holder = xml_nodes::at(d, "DataMan/cur_coffer");
    if (!holder) return fail(ERR_OPEN);
    // Put beside the cached catalog and prepared where it lies: the new list is neither
    // parsed twice nor copied over once more on its way in.
    if (add_catalog(d, "DataMan/cur_coffer", file)) return 1;
    xml::node* fresh = last_catalog(holder);
    // The key must open this catalog before it decrypts anything of it.
    check_coffer_key_stamp(xml_nodes::child_text(fresh, "coffer_key_stamp"),
                           xml_nodes::child_text(fresh, "coffer_id"));
    CatalogFigures figures;
    if (prepare_beside(d, fresh, figures)) {
        const LastErrorGuard keep;
        xml_nodes::remove(d, holder, fresh);
        return 1;
    }
    // The selections stand inside the old catalog; they are found again by id below.
    close_selection_bookmarks();
    xml::node* old = d.cursor_base(bookmark(BM_CATALOG));
    close_bookmark(BM_CATALOG);
    if (old && old != fresh) xml_nodes::remove(d, holder, old);
    const int result = open_bookmark(BM_CATALOG, 0, CACHED);
    keep_figures(result, figures);
    resolve_selections();
    return result;
}

int load_coffer_catalog(const std::string& file) {
    xml& d = doc();
    xml::node* holder = xml_nodes::at(d, "DataMan/cur_coffer");
    // None at a login; one left without its bookmark goes only once the new one is in.
    xml::node* old = xml_nodes::at(d, CACHED);
    // Parsed straight into the cache, where the packs are prepared in place: at a login the
    // whole catalog is new, and building it in a document of its own only to copy it over
    // would cost the login a second pass over every pack.
    if (!holder) return fail(ERR_OPEN);
    if (add_catalog(d, "DataMan/cur_coffer", file)) return 1;
    close_selection_bookmarks();
    close_bookmark(BM_CATALOG);
    if (old) xml_nodes::remove(d, holder, old);
    // The key must open this catalog before it decrypts anything of it.
    const xml::node* loaded = xml_nodes::at(d, CACHED);
    check_coffer_key_stamp(xml_nodes::child_text(loaded, "coffer_key_stamp"),
                           xml_nodes::child_text(loaded, "coffer_id"));
    unsigned short n = xml::NO_CURSOR;
    CatalogFigures figures;
    int result = d.open_cursor(&n, 0, CACHED);
    if (result == 0) {
        result = prepare_and_total(d, n, figures);
        (void)d.close_cursor(n);
    }
    if (result == 0) result = open_bookmark(BM_CATALOG, 0, CACHED);
    if (result) {
        // Half-prepared packs are no cache: nothing stays.
        const LastErrorGuard keep;
        (void)d.delete_element(0, CACHED);
    }
    keep_figures(result, figures);
    resolve_selections();
    return result;
}

uint64_t pack_decrypt_count() {
    return session_state().pack_decrypts;
}

uint64_t catalog_file_read_count() {
    return session_state().catalog_file_reads;
}

}  // namespace DataMan
