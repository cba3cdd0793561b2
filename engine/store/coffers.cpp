/*
 * Keeps the engine's open coffers in one document, shared by every function here, whose root holds
 * a "coffer" element per open coffer, and finds them by their catalog's "coffer_id". open_coffer
 * opens a temporary list cursor on the root, finds the matching element, opens the caller's cursor
 * on it and then closes the list cursor. close_coffer and destroy_coffers drop the handed view and
 * the catalog indexes before they delete the element or clear the document. The "modified" flag is
 * read and written through a cursor that open_coffer returned.
 */
#include "engine/store/coffers.h"

#include "core/last_error.h"
#include "core/trace.h"
#include "core/xml_nodes.h"
#include "engine/engine_errors.h"
#include "engine/handler_support.h"
#include "engine/store/catalog_handoff.h"
#include "engine/store/catalog_index.h"

namespace StoreModule {
namespace {

constexpr const char* TAG = "StoreModule";
constexpr unsigned COFFERS_POOL_GROWTH = 128 * 1024;

xml g_coffers("Coffers", COFFERS_POOL_GROWTH);

}  // namespace

xml& coffers() {
    return g_coffers;
}

int create_coffers() {
    const std::string uri = std::string(xml::SCHEMA_NAMESPACE_BASE) + "coffers";
    return g_coffers.create(nullptr, "Coffers", "t", uri.c_str());
}

void destroy_coffers() {
    // The handed view and every catalog index are dropped while the coffer nodes still exist,
    // before the document is cleared.
    forget_handed_view();
    forget_all_catalog_indexes();
    g_coffers.clear();
}

bool is_special_coffer(const std::string& coffer_id) {
    return coffer_id == "operator" || coffer_id == "support" || coffer_id == "manager";
}

xml::node* find_coffer(const std::string& coffer_id) {
    // An empty id returns null without a walk, so an element whose coffer_id is empty is never
    // matched.
    if (coffer_id.empty()) return nullptr;
    for (xml::node* coffer : xml_nodes::children(g_coffers.root(), "coffer"))
        if (xml_nodes::child_text(xml_nodes::child(coffer, "coffer_catalog"), "coffer_id") == coffer_id)
            return coffer;
    return nullptr;
}

bool id_in_open_catalogs(const std::string& id) {
    for (xml::node* coffer : xml_nodes::children(g_coffers.root(), "coffer"))
        if (coffer_holds_id(coffer, id)) return true;
    return false;
}

int open_coffer(const std::string& coffer_id, unsigned short* out_cursor) {
    *out_cursor = xml::NO_CURSOR;
    // The out cursor is already NO_CURSOR here, so on every failure the caller holds no cursor to
    // close; a missing root means create_coffers has not run or destroy_coffers has.
    if (coffer_id.empty() || !g_coffers.root()) return fail(ERR_NOT_EXIST);
    unsigned short list = xml::NO_CURSOR;
    // A failure to open the list cursor returns 1 with the cursor's own last error, not
    // ERR_NOT_EXIST.
    if (g_coffers.open_cursor(&list, 0, "Coffers")) return 1;
    int result = 0;
    {
        // The guard keeps the last error unchanged across find, open and close, so a miss is
        // reported only as the ERR_NOT_EXIST set below.
        const LastErrorGuard keep;
        result = g_coffers.find(list, "Coffers/coffer", "coffer_catalog/coffer_id", coffer_id.c_str());
        if (result == 0) result = g_coffers.open_cursor(out_cursor, list, "Coffers/coffer");
        (void)g_coffers.close_cursor(list);
    }
    // Any nonzero result, from find or from the second open, becomes ERR_NOT_EXIST.
    return result ? fail(ERR_NOT_EXIST) : 0;
}

void close_coffer(const std::string& coffer_id) {
    const LastErrorGuard keep;
    unsigned short list = xml::NO_CURSOR;
    if (coffer_id.empty() || g_coffers.open_cursor(&list, 0, "Coffers")) return;
    forget_handed_view();
    // The node is looked up before it is deleted; a coffer that is not open gives null here.
    forget_catalog_index(find_coffer(coffer_id));
    if (g_coffers.find(list, "Coffers/coffer", "coffer_catalog/coffer_id", coffer_id.c_str()) == 0)
        (void)g_coffers.delete_element(list, "Coffers/coffer");
    (void)g_coffers.close_cursor(list);
}

int lookup_coffer(xml& request, xml& response, unsigned short return_cursor, std::string& coffer_id,
                  std::string& user_id, unsigned short* out_cursor) {
    coffer_id = handler_support::requester_coffer(request);
    user_id = handler_support::requester_user(request);
    if (open_coffer(coffer_id, out_cursor) == 0) return 0;
    trace_error(TAG, "Coffer not in Coffers table (%s)", coffer_id.c_str());
    return handler_support::refuse(response, return_cursor, ENGINE_INTERNAL_ERROR);
}

bool is_modified(unsigned short coffer_cursor) {
    // A missing or unreadable "modified" counts as not modified, and the guard leaves the last
    // error as it was.
    char text[8] = "";
    const LastErrorGuard keep;
    return g_coffers.get_text(coffer_cursor, "coffer/modified", text, sizeof text) == 0 &&
           std::string(text) == "yes";
}

void set_modified(unsigned short coffer_cursor, bool modified) {
    (void)g_coffers.set_text(coffer_cursor, "coffer/modified", modified ? "yes" : "no");
}

}  // namespace StoreModule
