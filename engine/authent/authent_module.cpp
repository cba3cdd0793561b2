#include "engine/authent/authent_module.h"

#include "codec/document_file.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/trace.h"
#include "engine/authent/authent_commands.h"
#include "engine/command_table.h"
#include "engine/log/log_module.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_layout.h"

namespace AuthentModule {
namespace {

constexpr const char* TAG = "AuthentModule";

xml g_database;
xml g_userstate;

// Fetches a store file into a temporary file and loads it; the temporary file goes. On a
// failure, damaged tells whether the file was there but no copy of it was whole (every
// copy failed its checksum, or the one that passed does not hold the document) from a file
// that could not be read at all.
int load_store_document(xml& doc, const std::string& store_file, const char* root, bool& damaged) {
    damaged = false;
    std::string local;
    if (make_temp_file_name(local)) return 1;
    int result = StoreHandler::get_store_file(local, store_file);
    if (result) {
        damaged = get_last_error() == ERR_BAD_DATA;
    } else {
        result = xml_load_from_encrypted_file(doc, nullptr, local.c_str(), root, nullptr);
        damaged = result != 0;
    }
    const LastErrorGuard keep;
    (void)file_delete(local);
    return result;
}

// Saves the document encrypted with the default key into a temporary file and puts that
// into the store; the temporary file goes whatever happens.
int save_store_document(xml& doc, const std::string& store_file) {
    if (!doc.root()) return fail(ERR_BAD_DATA);
    std::string local;
    if (make_temp_file_name(local)) return 1;
    int result = xml_save_to_encrypted_file(doc, 0, local.c_str(), DOC_ENCRYPTED, nullptr);
    if (result == 0) result = StoreHandler::put_store_file(local, store_file);
    {
        const LastErrorGuard keep;
        (void)file_delete(local);
    }
    if (result) trace_error(TAG, "Can't save %s", store_file.c_str());
    return result;
}

const HandlerTable* g_handlers = &HANDLERS;

// The user-state table holds only login counters and the recent logins: when no container
// keeps a whole copy, it starts again empty rather than keep the store closed. The
// database, with the passwords and rights, is never replaced this way.
int rebuild_userstate() {
    g_userstate.clear();
    if (g_userstate.create(nullptr, "userstate_table")) return 1;
    trace_error(TAG, "UserStateTable damaged in every container: rebuilt, the login counters start again");
    (void)LogModule::log_message(TAG, "", "",
                                 "userstate_table damaged in every container: rebuilt, the login counters "
                                 "start again");
    // A failed save is traced by the save; the next change of the table writes it again.
    (void)save_userstate();
    return 0;
}

}  // namespace

int init() {
    bool damaged = false;
    if (load_store_document(g_database, authent_database_file_name(), "authent_database", damaged)) {
        trace_error(TAG, "Can't load AuthentDataBase");
        g_database.clear();
        return 1;
    }
    if (load_store_document(g_userstate, userstate_table_file_name(), "userstate_table", damaged) &&
        (!damaged || rebuild_userstate())) {
        trace_error(TAG, "Can't load UserStateTable");
        g_database.clear();
        g_userstate.clear();
        return 1;
    }
    trace(TAG, "init() OK");
    return 0;
}

void end() {
    g_database.clear();
    g_userstate.clear();
    trace(TAG, "end() OK");
}

xml& database() {
    return g_database;
}

xml& userstate() {
    return g_userstate;
}

int save_database() {
    return save_store_document(g_database, authent_database_file_name());
}

int save_userstate() {
    return save_store_document(g_userstate, userstate_table_file_name());
}

int message(xml& request, xml& response, int row) {
    return command_table::dispatch(*g_handlers, row, request, response);
}

void set_handlers(const HandlerTable* handlers) {
    g_handlers = handlers ? handlers : &HANDLERS;
}

}  // namespace AuthentModule
