/*
 * Builds the benchmarks' store and talks to its engine. BenchStore makes a private folder and
 * points the engine's temporary and settings variables into it. It then writes the store from an
 * init document that holds the administrator and the reader, and starts the engine. Its destructor
 * stops the engine only if it was started, then removes the folder. The free functions build
 * request envelopes (header), read answers (text_at) and delete the attachment files that
 * responses leave behind.
 */
#include "bench_store.h"

#include "bench/bench_files.h"
#include "client/engine_call.h"
#include "codec/document_file.h"
#include "codec/password_code.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/xml_nodes.h"
#include "engine/config.h"
#include "engine/engine_start.h"
#include "engine/store/init_document.h"
#include "engine/store/new_store.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_layout.h"

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace benchstore {
namespace {

bool make_store(const BenchStore& store, int containers) {
    std::string base;
    // A nonzero return from either call means failure. The system temporary folder becomes the
    // engine's temporary base and the parent of the home folder.
    if (get_system_temp_dir(base) || set_temp_dir(base)) return false;
    InitDocumentContent content;
    content.program_name = COFFER;
    content.home_dir = base + "/" + COFFER;
    content.holder_name = "Bench Holder";
    content.store_size = "100000";
    content.pack_id_counter = "1";
    for (int i = 0; i < containers; ++i) content.containers.push_back(store.container(i));
    // Each user's password is wrapped in a Secret before it goes into the init document.
    for (const Login& who : {ADMIN, READER})
        content.users.push_back({who.id, who.name, who.name, Secret(who.password)});
    content.with_coffer_catalog = true;
    xml init;
    if (build_init_document(init, content)) return false;
    // The store is written from the document first. Then a default configuration is made that
    // names container 0, so the engine can start on it.
    return init_store_from_document(&init) == 0 &&
           config().create_default(COFFER, COFFER, "Bench Holder", store.container(0).c_str()) == 0;
}

}  // namespace

BenchStore::BenchStore(int containers) {
    root_ = make_bench_folder();
    if (root_.empty()) {
        error_ = "no temporary folder";
        return;
    }
    // These variables are set before make_store, so the configuration and temporary files it
    // writes land under root_.
    setenv("COFFERETTE_TMP_DIR", (root_ + "/tmp").c_str(), 1);
    setenv("COFFERETTE_CONFIG_DIR", (root_ + "/config").c_str(), 1);
    if (!make_store(*this, containers) || engine_start() != 0) {
        // The engine's last error code goes into the message that ready() reports when it skips
        // the benchmark.
        error_ = "no store (" + std::to_string(get_last_error()) + ")";
        return;
    }
    started_ = true;
}

BenchStore::~BenchStore() {
    if (started_) (void)engine_stop();
    (void)set_temp_dir("");
    // The folder is removed even when construction failed partway through.
    if (!root_.empty()) std::filesystem::remove_all(root_);
}

bool BenchStore::ready(benchmark::State& state) const {
    if (error_.empty()) return true;
    state.SkipWithError(error_.c_str());
    return false;
}

std::string BenchStore::container(int i) const {
    // For root "/tmp/cofferette-bench-ab12cd" and i = 1 this gives ".../disk1/" followed by
    // CONTAINER_FOLDER_NAME.
    return root_ + "/disk" + std::to_string(i) + "/" + CONTAINER_FOLDER_NAME;
}

std::string BenchStore::login(const Login& who) {
    xml request, response;
    // A login request carries no user id and no session yet, and uses request id 0.
    header(request, "login", "", "", 0);
    (void)request.set_text(0, "Envelope/Body/login/coffer_login_name", COFFER);
    (void)request.set_text(0, "Envelope/Body/login/user_login_name", who.name);
    (void)request.set_text(0, "Envelope/Body/login/password_code",
                           make_password_code(who.name, who.password).c_str());
    // A refused login answers without a session id; its attachments go either way.
    (void)engine_call(request, response, nullptr);
    delete_attachments(response);
    // Empty when the response has no session id, which is how a refused login shows.
    return text_at(response, "Envelope/Body/return/session_id");
}

bool store_catalog(int packs) {
    constexpr int PACKS_PER_FOLDER = 100;
    // Made as text and read in one go.
    std::string text = std::string("<coffer_catalog><coffer_id>") + COFFER + "</coffer_id>";
    char id[32];
    std::string folder;
    for (int i = 0; i < packs; ++i) {
        const bool is_folder = i % PACKS_PER_FOLDER == 0;
        // The ids run like this: i = 0 gives folder "f0000000-00" at path "/"; i = 1 to 99 give
        // packs "p0000001-00" and onward under "/f0000000-00"; i = 100 gives folder "f0000100-00".
        std::snprintf(id, sizeof id, "%c%07d-00", is_folder ? 'f' : 'p', i);
        text += std::string("<pack><pack_id>") + id + "</pack_id><pack_type>" +
                (is_folder ? "folder" : "pack") + "</pack_type><path>" + (is_folder ? "/" : "/" + folder) +
                "</path><size>123456</size>" + "<encrypted_pack_info>" + std::string(120, 'E') +
                "</encrypted_pack_info>" + "<created_on>2026-03-01T10:00:00Z</created_on><created_by>" +
                ADMIN.id + "</created_by></pack>";
        // The folder id is updated only after its own element is written, so the folder itself
        // gets path "/" while its packs get its id.
        if (is_folder) folder = id;
    }
    text += "</coffer_catalog>";
    xml catalog(nullptr, 1 << 20);
    if (catalog.parse(nullptr, text.c_str())) return false;
    std::string local;
    // The catalog is saved encrypted to a temporary file, which is then put into the store under
    // the coffer's catalog name. The temporary file is deleted whether or not these steps succeed.
    const bool ok = make_temp_file_name(local) == 0 &&
                    xml_save_to_encrypted_file(catalog, 0, local.c_str(), DOC_ENCRYPTED, nullptr) == 0 &&
                    StoreHandler::put_store_file(local, coffer_catalog_file_name(COFFER)) == 0;
    (void)file_delete(local);
    return ok;
}

void header(xml& request, const char* command, const std::string& user_id, const std::string& session,
            int request_id) {
    (void)request.create(nullptr, "Envelope");
    (void)request.set_text(0, "Envelope/Header/request/command", command);
    (void)request.set_text(0, "Envelope/Header/request/coffer_id", COFFER);
    (void)request.set_text(0, "Envelope/Header/request/user_id", user_id.c_str());
    (void)request.set_text(0, "Envelope/Header/request/session_id", session.c_str());
    (void)request.set_text(0, "Envelope/Header/request/request_id", std::to_string(request_id).c_str());
}

std::string text_at(xml& doc, const char* path) {
    char buffer[256];
    // A nonzero return from get_text gives an empty string. The text must fit the 256-byte buffer.
    return doc.get_text(0, path, buffer, sizeof buffer) ? "" : buffer;
}

void delete_attachments(xml& response) {
    for (xml::node* a : xml_nodes::children(xml_nodes::at(response, "Envelope/Body"), "attachment"))
        (void)file_delete(xml_nodes::child_text(a, "file_name"));
}

}  // namespace benchstore
