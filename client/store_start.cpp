#include "client/store_start.h"

#include "client/first_store.h"
#include "codec/document_file.h"
#include "core/file_info.h"
#include "core/last_error.h"
#include "core/text_ids.h"
#include "core/xml_nodes.h"
#include "engine/containers/store_file_name.h"
#include "engine/store/store_handler.h"

std::string container_folder(const std::string& given) {
    if (path_exists(store_file_path(given, StoreHandler::STORE_CATALOG_FILE))) return given;
    const std::string inner = given + "/" + CONTAINER_FOLDER_NAME;
    if (path_exists(store_file_path(inner, StoreHandler::STORE_CATALOG_FILE))) return inner;
    return given;
}

int check_store_files(const std::string& primary, std::string& holder, std::string& subject) {
    holder.clear();
    subject.clear();
    const std::string catalog_path = store_file_path(primary, StoreHandler::STORE_CATALOG_FILE);
    const std::string database_path = store_file_path(primary, "authent-database-00.adb");
    const std::string coffer_path = store_file_path(primary, std::string(FIRST_STORE_COFFER) + "-00.cfv");
    for (const std::string& path : {catalog_path, database_path, coffer_path}) {
        if (path.empty() || !path_exists(path)) {
            subject = path.empty() ? primary : path;
            return fail(TEXT_REQUIRED_FILE_MISSING);
        }
    }
    xml catalog, database;
    if (xml_load_from_encrypted_file(catalog, nullptr, catalog_path.c_str(), "store_catalog", nullptr) ||
        xml_load_from_encrypted_file(database, nullptr, database_path.c_str(), "authent_database", nullptr)) {
        subject = primary;
        return fail(TEXT_REQUIRED_FILE_MISSING);
    }
    const xml::node* coffer = xml_nodes::find_by_child(xml_nodes::child(database.root(), "coffers"), "coffer",
                                                       "coffer_login_name", FIRST_STORE_COFFER);
    holder = xml_nodes::child_text(xml_nodes::child(coffer, "client"), "name");
    return 0;
}
