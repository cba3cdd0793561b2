/*
 * Builds a real first store in a fresh folder and fills its coffer catalog from a CofferShape,
 * leaving the user logged in. The constructor sets the environment and temporary folder, creates
 * the store and starts the engine. It then logs in to unmask the coffer key, writes the catalog
 * encrypted with that key to a temporary file, logs out, stores that file as the coffer's catalog,
 * and logs in again so the catalog is read back. A failed step records error_ and returns early,
 * and ready() turns that into a skipped benchmark. The destructor undoes the setup and deletes the
 * whole folder.
 */
#include "bench/ui/large_coffer.h"

#include "bench/bench_files.h"
#include "client/coffer_key_holder.h"
#include "client/first_store.h"
#include "client/request.h"
#include "client/selections.h"
#include "client/session.h"
#include "codec/document_file.h"
#include "codec/password_code.h"
#include "codec/string_crypt.h"
#include "core/temp_names.h"
#include "core/text_table.h"
#include "core/translation.h"
#include "core/xml_document.h"
#include "engine/config.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_layout.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace uibench {
namespace {

constexpr const char* kLogin = "alice";
constexpr const char* kPassword = "alicepass1";

// A hundred folders at the top with nine below each.
std::string folder_long_id(int i) {
    // Folders 100 and up hang under top folder (i - 100) / 9. For example, 150 gives parent 5:
    // "/f0000005-00/f0000150-00". With 1000 folders the parents stay within 0..99.
    if (i < 100) return "/" + folder_id(i);
    return "/" + folder_id((i - 100) / 9) + "/" + folder_id(i);
}

}  // namespace

QApplication& application() {
    static int argc = 1;
    static char name[] = "cofferette-ui-bench";
    static char* argv[] = {name, nullptr};
    // The lambda runs only on the first call, so every benchmark shares one application. An
    // overwrite flag of 0 keeps a platform the caller already set.
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // Qt wants a private runtime folder; the benchmark's own under the temporary base.
        if (!std::getenv("XDG_RUNTIME_DIR")) {
            std::string runtime = make_bench_folder();
            // An empty name means no folder was made, and the variable is then left unset.
            if (!runtime.empty()) setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        }
        return new QApplication(argc, argv);
    }();
    return *app;
}

std::string folder_id(int i) {
    char id[32];
    // For example, 42 gives "f0000042-00".
    std::snprintf(id, sizeof id, "f%07d-00", i);
    return id;
}

std::string pack_title(int p) {
    return "Document " + std::to_string(p) + ".txt";
}

std::string member_name(int p, int m, int sections) {
    // For example, p = 123, m = 4 and sections = 3 give "part 23/section 1/page 123-4.txt".
    return "part " + std::to_string(p % 100) + "/section " + std::to_string(m % sections) + "/page " +
           std::to_string(p) + "-" + std::to_string(m) + ".txt";
}

std::string root_member_name(int p, int m) {
    return "sheet " + std::to_string(p) + "-" + std::to_string(m) + ".txt";
}

LargeCoffer::LargeCoffer(const CofferShape& shape) : shape_(shape) {
    root_ = make_bench_folder();
    if (root_.empty()) {
        error_ = "no folder";
        return;
    }
    // Overwriting points each object's temporary, config and data files into its own root, which
    // the destructor removes.
    setenv("COFFERETTE_TMP_DIR", (root_ + "/tmp").c_str(), 1);
    setenv("COFFERETTE_CONFIG_DIR", (root_ + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
    register_text_table();
    tr_set_language(LANG_ENGLISH);
    std::string base, primary;
    if (get_system_temp_dir(base) || set_temp_dir(base)) {
        error_ = "no temporary folder";
        return;
    }
    FirstStoreSettings settings;
    settings.name = "Alice Example";
    settings.login_name = kLogin;
    settings.password.assign(kPassword);
    settings.folders.push_back(root_ + "/disk0");
    settings.home_dir = root_ + "/home/Cofferette";
    if (create_first_store(settings, primary) || DataMan::start_engine()) {
        error_ = "no store";
        return;
    }
    // The flag is set before any later step can fail, so the destructor still stops a started
    // engine.
    engine_ = true;
    if (login()) return;
    Secret key;
    if (DataMan::unmask_coffer_key(key)) {
        error_ = "no key";
        return;
    }
    std::string local;
    // write_catalog sets error_ itself when it fails.
    if (!write_catalog(std::string(key.view()), local)) return;
    DataMan::logout();
    // The catalog is stored while logged out. The final login then opens it through the client.
    const int put = StoreHandler::put_store_file(local, coffer_catalog_file_name(FIRST_STORE_COFFER));
    // The local copy is removed whether or not the put succeeded.
    std::filesystem::remove(local);
    if (put) {
        error_ = "catalog not stored";
        return;
    }
    (void)login();
}

LargeCoffer::~LargeCoffer() {
    DataMan::logout();
    if (engine_) DataMan::stop_engine();
    (void)set_temp_dir("");
    // This removes the store, config, data and temporary files, all of which live under root_.
    if (!root_.empty()) std::filesystem::remove_all(root_);
}

bool LargeCoffer::ready(benchmark::State& state) const {
    if (error_.empty()) return true;
    state.SkipWithError(error_.c_str());
    return false;
}

int LargeCoffer::login() {
    config().set_credentials(FIRST_STORE_COFFER, kLogin, kLogin, kPassword);
    // The short-circuit means each step runs only after the previous one succeeds. Any failure
    // gives the same message.
    if (DataMan::login(kLogin, Secret(kPassword), FIRST_STORE_COFFER) || DataMan::open_cur_coffer() ||
        DataMan::open_cur_user() || DataMan::open_catalog()) {
        error_ = "no login";
        return 1;
    }
    return 0;
}

bool LargeCoffer::write_catalog(const std::string& key, std::string& local) {
    std::string text = std::string("<coffer_catalog><coffer_id>") + FIRST_STORE_COFFER +
                       "</coffer_id><coffer_key_stamp>" + make_coffer_key_stamp(key, FIRST_STORE_COFFER) +
                       "</coffer_key_stamp>";
    // Each pack_info is encrypted with the same key that the stamp above is made from.
    auto info = [&](const std::string& title, const std::string& files) {
        std::string out;
        (void)encrypt_string(
            "<pack_info><title>" + title + "</title><compress>1</compress>" + files + "</pack_info>", out,
            key.c_str());
        return out;
    };
    for (int i = 0; i < shape_.folders; ++i) {
        std::string long_id = folder_long_id(i);
        // For a top-level folder, rfind returns 0 and the path is empty, which is written as "/".
        // A nested folder gets its parent's long id.
        std::string path = long_id.substr(0, long_id.rfind('/'));
        text += "<pack><pack_id>" + folder_id(i) + "</pack_id><pack_type>folder</pack_type><path>" +
                (path.empty() ? "/" : path) + "</path><size>0</size><encrypted_pack_info>" +
                info("Folder " + std::to_string(i), "") +
                "</encrypted_pack_info><created_on>2026-03-01T10:00:00Z</created_on><created_by>" + kLogin +
                "</created_by></pack>";
    }
    char id[32];
    for (int p = 0; p < shape_.packs; ++p) {
        std::snprintf(id, sizeof id, "p%07d-00", p);
        std::string files;
        for (int m = 0; m < shape_.root_members; ++m)
            files += "<file><name>" + root_member_name(p, m) + "</name><size>" + std::to_string(100 + m) +
                     "</size><datetime>2026-03-01T10:00:00Z</datetime></file>";
        for (int m = 0; m < shape_.members; ++m)
            files += "<file><name>" + member_name(p, m, shape_.sections) + "</name><size>" +
                     std::to_string(100 + m) + "</size><datetime>2026-03-01T10:00:00Z</datetime></file>";
        // A pack is given the "file" subtype only when it names no files. Pack p lies in folder p
        // % folders. For example, p = 1234 with 1000 folders gives folder 234 under parent 14, and
        // a size of 46658.
        text += std::string("<pack><pack_id>") + id + "</pack_id><pack_type>pack</pack_type>" +
                (shape_.members + shape_.root_members ? "" : "<pack_subtype>file</pack_subtype>") + "<path>" +
                folder_long_id(p % shape_.folders) + "</path><size>" + std::to_string(1000 + p * 37) +
                "</size><encrypted_pack_info>" + info(pack_title(p), files) +
                "</encrypted_pack_info><created_on>2026-03-01T10:00:00Z</created_on><created_by>" + kLogin +
                "</created_by></pack>";
    }
    text += "</coffer_catalog>";
    xml catalog(nullptr, 1 << 22);
    // The three steps run in order: parse, then name a temporary file, then save it encrypted. A
    // failure at any step stops the rest and gives the same error.
    if (catalog.parse(nullptr, text.c_str()) || make_temp_file_name(local) ||
        xml_save_to_encrypted_file(catalog, 0, local.c_str(), DOC_ENCRYPTED, nullptr)) {
        error_ = "catalog not written";
        return false;
    }
    return true;
}

}  // namespace uibench
