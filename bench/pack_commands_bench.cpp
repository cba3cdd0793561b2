// The pack commands through request files on a real store. "new_pack" of a small pack into
// a catalog of 10,000 and 100,000 packs: each one writes the pack file, saves the whole
// catalog and filters the user's view, so its latency grows with the catalog. "get_pack" of
// a 256 MB pack (the store's copy fetched and its checksum checked) next to `cp` and
// `sha1sum` of the same file in the same run (goal: at most 1.5 times their time).
#include "client/engine_call.h"
#include "codec/document_file.h"
#include "codec/envelope.h"
#include "codec/password_code.h"
#include "core/file_ops.h"
#include "core/temp_names.h"
#include "core/xml_nodes.h"
#include "engine/authent/authent_module.h"
#include "engine/config.h"
#include "engine/engine_start.h"
#include "engine/store/new_store.h"
#include "engine/store/store_handler.h"

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* COFFER = "Cofferette";
constexpr const char* ADMIN_ID = "adm00001";
constexpr const char* ADMIN_LOGIN = "admin";
constexpr const char* ADMIN_PASSWORD = "admin-pass";
constexpr const char* KEY = "0123456789abcdefghijklmnopqrstuv";

std::string text_at(xml& doc, const char* path) {
    char buffer[256];
    return doc.get_text(0, path, buffer, sizeof buffer) ? "" : buffer;
}

void set(xml& doc, const std::string& path, const std::string& value) {
    (void)doc.set_text(0, path.c_str(), value.c_str());
}

void header(xml& request, const char* command, const std::string& user, const std::string& session, int id) {
    (void)request.create(nullptr, "Envelope");
    set(request, "Envelope/Header/request/command", command);
    set(request, "Envelope/Header/request/coffer_id", COFFER);
    set(request, "Envelope/Header/request/user_id", user);
    set(request, "Envelope/Header/request/session_id", session);
    set(request, "Envelope/Header/request/request_id", std::to_string(id));
}

// Names a file of ours (a plain path under the bench's folder) as an attachment.
void attach(xml& request, const char* type, const std::string& file) {
    const std::string fragment =
        std::string("<attachment><type>") + type + "</type><file_name>" + file + "</file_name></attachment>";
    (void)request.add_fragment(0, "Envelope/Body", fragment.c_str());
}

void delete_attachments(xml& response) {
    for (xml::node* a : xml_nodes::children(xml_nodes::at(response, "Envelope/Body"), "attachment"))
        (void)file_delete(xml_nodes::child_text(a, "file_name"));
}

// An engine on a store of one container in a fresh folder, the administrator logged in
// (with the write right on the coffer); everything is removed at the end.
class BenchEngine {
public:
    explicit BenchEngine(int packs) {
        char pattern[] = "/tmp/cofferette-bench-XXXXXX";
        const char* dir = mkdtemp(pattern);
        if (!dir) return;
        root_ = dir;
        setenv("COFFERETTE_TMP_DIR", (root_ + "/tmp").c_str(), 1);
        setenv("COFFERETTE_CONFIG_DIR", (root_ + "/config").c_str(), 1);
        if (!make_store() || engine_start() != 0) return;
        started_ = true;
        if (!store_catalog(packs)) return;
        grant_write();
        xml login, answer;
        header(login, "login", "", "", 0);
        set(login, "Envelope/Body/login/coffer_login_name", COFFER);
        set(login, "Envelope/Body/login/user_login_name", ADMIN_LOGIN);
        set(login, "Envelope/Body/login/password_code", make_password_code(ADMIN_LOGIN, ADMIN_PASSWORD));
        (void)engine_call(login, answer, nullptr);
        delete_attachments(answer);
        session_ = text_at(answer, "Envelope/Body/return/session_id");
    }
    ~BenchEngine() {
        if (started_) (void)engine_stop();
        (void)set_temp_dir("");
        std::error_code ec;
        if (!root_.empty()) fs::remove_all(root_, ec);
    }
    bool ok() const { return !session_.empty(); }
    std::string path(const std::string& name) const { return root_ + "/" + name; }
    std::string container() const { return root_ + "/disk0/CofferetteContainer"; }

    // Sends a request of the session; the response's code ("" when none).
    std::string send(xml& request, xml& response) {
        (void)engine_call(request, response, nullptr);
        return text_at(response, "Envelope/Body/return/code");
    }
    void begin(xml& request, const char* command) {
        header(request, command, ADMIN_ID, session_, ++request_id_);
    }

private:
    bool make_store() {
        std::string base;
        if (get_system_temp_dir(base) || set_temp_dir(base)) return false;
        xml init;
        (void)init.create(nullptr, "init");
        set(init, "init/program_name", COFFER);
        set(init, "init/program/home_dir", base + "/" + COFFER);
        set(init, "init/holder/holder_name", "Bench Holder");
        set(init, "init/store_catalog/pack_id_counter", "1");
        set(init, "init/store_catalog/store/store_id", "00");
        set(init, "init/store_catalog/store/store_size", "1000000");
        (void)init.add_element(0, "init/store_catalog/store/container");
        set(init, "init/store_catalog/store/container[0]/path", container());
        set(init, "init/authent_database/coffers/coffer/coffer_id", COFFER);
        set(init, "init/authent_database/coffers/coffer/coffer_login_name", COFFER);
        set(init, "init/authent_database/coffers/coffer/client/name", "Bench Holder");
        (void)init.set_attr(0, "init/authent_database/coffers/coffer/client/client_type", "person");
        (void)init.add_element(0, "init/authent_database/users");
        (void)init.add_element(0, "init/authent_database/users/user");
        set(init, "init/authent_database/users/user[0]/user_id", ADMIN_ID);
        set(init, "init/authent_database/users/user[0]/user_login_name", ADMIN_LOGIN);
        set(init, "init/authent_database/users/user[0]/name", "Admin");
        set(init, "init/authent_database/users/user[0]/authentication/password", ADMIN_PASSWORD);
        set(init, "init/authent_database/users/user[0]/coffer/coffer_id", COFFER);
        set(init, "init/coffer_catalog/coffer_id", COFFER);
        return init_store_from_document(&init) == 0 &&
               config().create_default(COFFER, COFFER, "Bench Holder", container().c_str()) == 0;
    }

    // The coffer's catalog: folders of a hundred packs each.
    static bool store_catalog(int packs) {
        xml catalog(nullptr, 1 << 20);
        (void)catalog.create(nullptr, "coffer_catalog");
        (void)xml_nodes::set_child_text(catalog, catalog.root(), "coffer_id", COFFER);
        char id[32];
        std::string folder;
        for (int i = 0; i < packs; ++i) {
            xml::node* pack = xml_nodes::add(catalog, catalog.root(), "pack");
            const bool is_folder = i % 100 == 0;
            std::snprintf(id, sizeof id, "%c%07d-00", is_folder ? 'f' : 'p', i);
            (void)xml_nodes::set_child_text(catalog, pack, "pack_id", id);
            (void)xml_nodes::set_child_text(catalog, pack, "pack_type", is_folder ? "folder" : "pack");
            (void)xml_nodes::set_child_text(catalog, pack, "path", is_folder ? "/" : "/" + folder);
            if (is_folder) folder = id;
            (void)xml_nodes::set_child_text(catalog, pack, "size", "123456");
            (void)xml_nodes::set_child_text(catalog, pack, "encrypted_pack_info", std::string(120, 'E'));
            (void)xml_nodes::set_child_text(catalog, pack, "created_on", "2026-03-01T10:00:00Z");
            (void)xml_nodes::set_child_text(catalog, pack, "created_by", ADMIN_ID);
        }
        std::string local;
        const bool ok = make_temp_file_name(local) == 0 &&
                        xml_save_to_encrypted_file(catalog, 0, local.c_str(), DOC_ENCRYPTED, nullptr) == 0 &&
                        StoreHandler::put_store_file(local, std::string(COFFER) + "-00.cfv") == 0;
        (void)file_delete(local);
        return ok;
    }

    static void grant_write() {
        xml& db = AuthentModule::database();
        for (xml::node* e : xml_nodes::children(xml_nodes::child(db.root(), "rights"), "user_rights"))
            if (xml_nodes::child_text(e, "user_id") == ADMIN_ID)
                (void)xml_nodes::set_child_text(db, e, "coffer_right", "w");
    }

    std::string root_;
    std::string session_;
    bool started_ = false;
    int request_id_ = 0;
};

// A pack file: an envelope of random-looking bytes owned by the coffer, with information.
bool make_pack(const std::string& target, std::size_t megabytes, std::size_t bytes = 0) {
    const std::string plain = target + ".plain";
    {
        std::vector<char> block(megabytes ? 1048576 : bytes);
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 2654435761u >> 13);
        std::ofstream out(plain, std::ios::binary);
        for (std::size_t m = 0; m < (megabytes ? megabytes : 1); ++m) {
            if (!block.empty()) block[0] = static_cast<char>(m);
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    const bool ok = encrypt_file(plain, target, KEY, "SEALED-INFO", COFFER, nullptr) == 0;
    std::error_code ec;
    fs::remove(plain, ec);
    return ok;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_NewPack(benchmark::State& state) {
    const int packs = static_cast<int>(state.range(0));
    BenchEngine engine(packs);
    const std::string pack = engine.path("small.pck");
    if (!engine.ok() || !make_pack(pack, 0, 20000)) {
        state.SkipWithError("no engine or no pack");
        return;
    }
    for (auto _ : state) {
        xml request, response;
        engine.begin(request, "new_pack");
        set(request, "Envelope/Body/new_pack/path", "/f0000000-00");
        set(request, "Envelope/Body/new_pack/pack_info", "INFO");
        attach(request, "pack", pack);
        if (engine.send(request, response) != "0") {
            state.SkipWithError("new_pack refused");
            break;
        }
        delete_attachments(response);
    }
    state.counters["packs"] = packs;
}

// Each round fetches the pack through "get_pack" (timed), then copies the same store file
// with `cp` and digests the copy with `sha1sum`; the counters hold that time and the ratio.
void BM_GetPackVsCpSha1sum(benchmark::State& state) {
    const std::size_t megabytes = static_cast<std::size_t>(state.range(0));
    BenchEngine engine(0);
    const std::string pack = engine.path("big.pck");
    if (!engine.ok() || !make_pack(pack, megabytes)) {
        state.SkipWithError("no engine or no pack");
        return;
    }
    xml put, put_response;
    engine.begin(put, "new_pack");
    set(put, "Envelope/Body/new_pack/path", "/");
    attach(put, "pack", pack);
    if (engine.send(put, put_response) != "0") {
        state.SkipWithError("new_pack refused");
        return;
    }
    delete_attachments(put_response);
    std::error_code ec;
    fs::remove(pack, ec);
    std::string id, stored;
    for (const auto& entry : fs::recursive_directory_iterator(engine.container()))
        if (entry.path().extension() == ".pck") {
            stored = entry.path().string();
            id = entry.path().stem().string();
        }
    const std::string copy = engine.path("copy.pck");
    const std::string command = "cp '" + stored + "' '" + copy + "' && sha1sum '" + copy + "' >/dev/null";
    ::sync();

    double ours = 0;
    double reference = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        xml request, response;
        engine.begin(request, "get_pack");
        set(request, "Envelope/Body/get_pack/pack_id", id);
        if (engine.send(request, response) != "0") {
            state.SkipWithError("get_pack refused");
            break;
        }
        const double took = seconds_since(start);
        state.SetIterationTime(took);
        ours += took;
        delete_attachments(response);

        start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) state.SkipWithError("cp or sha1sum failed");
        reference += seconds_since(start);
        fs::remove(copy, ec);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * megabytes * 1048576));
    const double rounds = static_cast<double>(state.iterations());
    if (rounds > 0 && reference > 0) {
        state.counters["cp_sha1sum_ms"] = reference / rounds * 1000;
        state.counters["ratio"] = ours / reference;
    }
}

BENCHMARK(BM_NewPack)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_GetPackVsCpSha1sum)->Arg(256)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
