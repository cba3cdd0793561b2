/*
 * Starts and ends the store module and routes its messages. init creates the coffers and installs
 * id_in_open_catalogs as the identifier check; end saves each open coffer's catalog, clears the
 * check and destroys the coffers. message hands each request to the current handler table, which
 * set_handlers can replace.
 */
#include "engine/store/store_module.h"

#include "core/last_error.h"
#include "core/trace.h"
#include "core/xml_nodes.h"
#include "engine/command_table.h"
#include "engine/store/coffer_catalog.h"
#include "engine/store/coffers.h"
#include "engine/store/store_commands.h"
#include "engine/store/store_handler.h"

#include <vector>

namespace StoreModule {
namespace {

constexpr const char* TAG = "StoreModule";
const HandlerTable* g_handlers = &HANDLERS;

// Every open coffer whose catalog changed since it was written; its change is not dropped.
void write_modified_catalogs() {
    std::vector<std::string> ids;
    for (xml::node* coffer : xml_nodes::children(coffers().root(), "coffer"))
        ids.push_back(xml_nodes::child_text(xml_nodes::child(coffer, "coffer_catalog"), "coffer_id"));
    for (const std::string& id : ids) {
        unsigned short cursor = xml::NO_CURSOR;
        // A coffer that does not open is skipped without a trace; when a catalog write fails it is
        // traced, and the cursor is still closed.
        if (open_coffer(id, &cursor)) continue;
        if (write_coffer_catalog(cursor, id))
            trace_error(TAG, "coffer catalog not saved at end (%s)", id.c_str());
        coffers().close_cursor(cursor);
    }
}

}  // namespace

int init() {
    if (create_coffers()) return 1;
    StoreHandler::set_id_in_use_check(&id_in_open_catalogs);
    trace(TAG, "init() OK");
    return 0;
}

void end() {
    {
        // Errors raised while saving and tearing down stay under the guard rather than becoming
        // the last error that follows end.
        const LastErrorGuard keep;
        write_modified_catalogs();
        StoreHandler::set_id_in_use_check(nullptr);
        destroy_coffers();
    }
    trace(TAG, "end() OK");
}

int message(xml& request, xml& response, int row) {
    return command_table::dispatch(*g_handlers, row, request, response);
}

void set_handlers(const HandlerTable* handlers) {
    g_handlers = handlers ? handlers : &HANDLERS;
}

}  // namespace StoreModule
