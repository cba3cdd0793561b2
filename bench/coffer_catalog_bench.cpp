// "get_coffer_catalog" round trips on a real store: the request file written, the open
// coffer's catalog saved, filtered for the user and attached, the response read back. Run
// for catalogs of 10,000 and 100,000 packs, for a user who sees everything (no filter walk)
// and for one with a pack right, whose view the filter computes; the complexity figure
// shows whether the filter stays linear.
#include "client/engine_call.h"
#include "codec/document_file.h"
#include "codec/password_code.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/xml_nodes.h"
#include "engine/authent/authent_module.h"
#include "engine/config.h"
#include "engine/engine_start.h"
#include "engine/store/new_store.h"
#include "engine/store/store_handler.h"

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr const char* COFFER = "Cofferette";
constexpr int PACKS_PER_FOLDER = 100;

struct Login {
    const char* id;
    const char* name;
    const char* password;
};
constexpr Login ADMIN = {"adm00001", "admin", "admin-pass"};
constexpr Login READER = {"usr00001", "alice", "alice-pass"};

std::string text_at(xml& doc, const char* path) {
    char buffer[256];
    return doc.get_text(0, path, buffer, sizeof buffer) ? "" : buffer;
}

void set(xml& doc, const std::string& path, const std::string& value) {
    (void)doc.set_text(0, path.c_str(), value.c_str());
}

// A store with the coffer, its administrator and one other user, in one container.
bool make_store(const std::string& root) {
    const std::string container = root + "/disk0/CofferetteContainer";
    std::string base;
    if (get_system_temp_dir(base) || set_temp_dir(base)) return false;
    xml init;
    (void)init.create(nullptr, "init");
    set(init, "init/program_name", COFFER);
    set(init, "init/program/home_dir", base + "/" + COFFER);
    set(init, "init/holder/holder_name", "Bench Holder");
    set(init, "init/store_catalog/pack_id_counter", "1");
    set(init, "init/store_catalog/store/store_id", "00");
    set(init, "init/store_catalog/store/store_size", "100000");
    (void)init.add_element(0, "init/store_catalog/store/container");
    set(init, "init/store_catalog/store/container[0]/path", container);
    set(init, "init/authent_database/coffers/coffer/coffer_id", COFFER);
    set(init, "init/authent_database/coffers/coffer/coffer_login_name", COFFER);
    set(init, "init/authent_database/coffers/coffer/client/name", "Bench Holder");
    (void)init.set_attr(0, "init/authent_database/coffers/coffer/client/client_type", "person");
    (void)init.add_element(0, "init/authent_database/users");
    int u = 0;
    for (const Login& who : {ADMIN, READER}) {
        (void)init.add_element(0, "init/authent_database/users/user");
        const std::string p = xml::format_path("init/authent_database/users/user[%d]", u++);
        set(init, p + "/user_id", who.id);
        set(init, p + "/user_login_name", who.name);
        set(init, p + "/name", who.name);
        set(init, p + "/authentication/password", who.password);
        set(init, p + "/coffer/coffer_id", COFFER);
    }
    set(init, "init/coffer_catalog/coffer_id", COFFER);
    return init_store_from_document(&init) == 0 &&
           config().create_default(COFFER, COFFER, "Bench Holder", container.c_str()) == 0;
}

// The coffer's catalog: folders of a hundred packs each.
bool store_catalog(int packs) {
    xml catalog(nullptr, 1 << 20);
    (void)catalog.create(nullptr, "coffer_catalog");
    (void)xml_nodes::set_child_text(catalog, catalog.root(), "coffer_id", COFFER);
    char id[32];
    std::string folder;
    for (int i = 0; i < packs; ++i) {
        xml::node* pack = xml_nodes::add(catalog, catalog.root(), "pack");
        const bool is_folder = i % PACKS_PER_FOLDER == 0;
        std::snprintf(id, sizeof id, "%c%07d-00", is_folder ? 'f' : 'p', i);
        (void)xml_nodes::set_child_text(catalog, pack, "pack_id", id);
        (void)xml_nodes::set_child_text(catalog, pack, "pack_type", is_folder ? "folder" : "pack");
        (void)xml_nodes::set_child_text(catalog, pack, "path", is_folder ? "/" : "/" + folder);
        if (is_folder) folder = id;
        (void)xml_nodes::set_child_text(catalog, pack, "size", "123456");
        (void)xml_nodes::set_child_text(catalog, pack, "encrypted_pack_info", std::string(120, 'E'));
        (void)xml_nodes::set_child_text(catalog, pack, "created_on", "2026-03-01T10:00:00Z");
        (void)xml_nodes::set_child_text(catalog, pack, "created_by", ADMIN.id);
    }
    std::string local;
    const bool ok = make_temp_file_name(local) == 0 &&
                    xml_save_to_encrypted_file(catalog, 0, local.c_str(), DOC_ENCRYPTED, nullptr) == 0 &&
                    StoreHandler::put_store_file(local, std::string(COFFER) + "-00.cfv") == 0;
    (void)file_delete(local);
    return ok;
}

// The reader may not see the first folder: the filter has to walk the catalog.
void deny_first_folder_to_reader() {
    xml& db = AuthentModule::database();
    for (xml::node* entry : xml_nodes::children(xml_nodes::child(db.root(), "rights"), "user_rights"))
        if (xml_nodes::child_text(entry, "user_id") == READER.id) {
            (void)xml_nodes::set_child_text(db, entry, "coffer_right", "r");
            xml::node* right = xml_nodes::add(db, entry, "pack_right");
            (void)xml_nodes::set_child_text(db, right, "pack_id", "f0000000-00");
            (void)xml_nodes::set_child_text(db, right, "right", "-");
        }
}

void header(xml& request, const char* command, const std::string& user, const std::string& session, int id) {
    (void)request.create(nullptr, "Envelope");
    (void)request.set_text(0, "Envelope/Header/request/command", command);
    (void)request.set_text(0, "Envelope/Header/request/coffer_id", COFFER);
    (void)request.set_text(0, "Envelope/Header/request/user_id", user.c_str());
    (void)request.set_text(0, "Envelope/Header/request/session_id", session.c_str());
    (void)request.set_text(0, "Envelope/Header/request/request_id", std::to_string(id).c_str());
}

void delete_attachments(xml& response) {
    for (xml::node* a : xml_nodes::children(xml_nodes::at(response, "Envelope/Body"), "attachment"))
        (void)file_delete(xml_nodes::child_text(a, "file_name"));
}

void BM_GetCofferCatalog(benchmark::State& state, const Login& who) {
    char pattern[] = "/tmp/cofferette-bench-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string root = dir;
    setenv("COFFERETTE_TMP_DIR", (root + "/tmp").c_str(), 1);
    setenv("COFFERETTE_CONFIG_DIR", (root + "/config").c_str(), 1);
    const int packs = static_cast<int>(state.range(0));
    if (!make_store(root) || engine_start() != 0) {
        const std::string why = "no store (" + std::to_string(get_last_error()) + ")";
        state.SkipWithError(why.c_str());
        std::filesystem::remove_all(root);
        return;
    }
    if (!store_catalog(packs)) state.SkipWithError("catalog not stored");
    deny_first_folder_to_reader();

    xml login, answer;
    header(login, "login", "", "", 0);
    (void)login.set_text(0, "Envelope/Body/login/coffer_login_name", COFFER);
    (void)login.set_text(0, "Envelope/Body/login/user_login_name", who.name);
    (void)login.set_text(0, "Envelope/Body/login/password_code",
                         make_password_code(who.name, who.password).c_str());
    (void)engine_call(login, answer, nullptr);
    delete_attachments(answer);
    const std::string session = text_at(answer, "Envelope/Body/return/session_id");
    if (session.empty()) state.SkipWithError("login refused");

    int request_id = 0;
    for (auto _ : state) {
        if (session.empty()) break;
        xml request, response;
        header(request, "get_coffer_catalog", who.id, session, ++request_id);
        (void)engine_call(request, response, nullptr);
        if (text_at(response, "Envelope/Body/return/code") != "0") {
            state.SkipWithError("get_coffer_catalog refused");
            break;
        }
        delete_attachments(response);
    }
    state.SetComplexityN(packs);
    state.counters["packs"] = packs;
    (void)engine_stop();
    (void)set_temp_dir("");
    std::filesystem::remove_all(root);
}

BENCHMARK_CAPTURE(BM_GetCofferCatalog, whole_view, ADMIN)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK_CAPTURE(BM_GetCofferCatalog, filtered_view, READER)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
