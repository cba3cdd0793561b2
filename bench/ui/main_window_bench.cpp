// The main window on a large coffer (offscreen): filling the folder tree and the pack list
// from a catalog of 10,000 packs in 1,000 folders, and the change of the selected folder
// that refills the list. Goals: a fill under 100 ms, a selection change under 20 ms. The
// file list dialog opened on a pack of 50,000 members, its tree and first list filled:
// goal under 100 ms. The catalog is written into a real store and read back through the
// client and engine.
#include "bench/bench_files.h"
#include "client/client_document.h"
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
#include "engine/store/coffers.h"
#include "engine/store/store_handler.h"
#include "ui/dialogs/CFileListDlg.h"
#include "ui/shell/CCofferixListView.h"
#include "ui/shell/CCofferixTreeView.h"
#include "ui/shell/CMainFrame.h"
#include "ui/shell/CSelKeepListCtrl.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

constexpr int kFolders = 1000;
constexpr int kPacks = 10000;
constexpr const char* kLogin = "alice";
constexpr const char* kPassword = "alice-pass";

QApplication& application() {
    static int argc = 1;
    static char name[] = "cofferette-ui-bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // Qt wants a private runtime folder; the benchmark's own under the temporary base.
        if (!std::getenv("XDG_RUNTIME_DIR")) {
            std::string runtime = make_bench_folder();
            if (!runtime.empty()) setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        }
        return new QApplication(argc, argv);
    }();
    return *app;
}

std::string folder_id(int i) {
    char id[32];
    std::snprintf(id, sizeof id, "f%07d-00", i);
    return id;
}

// A hundred folders at the top with nine below each; ten packs in every folder.
std::string folder_long_id(int i) {
    if (i < 100) return "/" + folder_id(i);
    return "/" + folder_id((i - 100) / 9) + "/" + folder_id(i);
}

// The pack of many members: 1,000 files at its root and the rest in 50 folders of 10
// folders each, or all of them at its root.
struct BigPack {
    int members = 0;
    bool flat = false;
};

// The store with the large catalog, logged in; everything goes with the object. With a big
// pack, it is the catalog's last entry.
class LargeCoffer {
public:
    explicit LargeCoffer(BigPack big = {}) : big_(big) {
        root_ = make_bench_folder();
        if (root_.empty()) {
            error_ = "no folder";
            return;
        }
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
        engine_ = true;
        if (login()) return;
        Secret key;
        if (DataMan::unmask_coffer_key(key)) {
            error_ = "no key";
            return;
        }
        std::string local;
        if (!write_catalog(std::string(key.view()), local)) return;
        DataMan::logout();
        const int put =
            StoreHandler::put_store_file(local, StoreModule::coffer_catalog_file(FIRST_STORE_COFFER));
        std::filesystem::remove(local);
        if (put) {
            error_ = "catalog not stored";
            return;
        }
        (void)login();
    }
    ~LargeCoffer() {
        DataMan::logout();
        if (engine_) DataMan::stop_engine();
        destroy_dataman_doc();
        (void)set_temp_dir("");
        if (!root_.empty()) std::filesystem::remove_all(root_);
    }
    bool ready(benchmark::State& state) const {
        if (error_.empty()) return true;
        state.SkipWithError(error_.c_str());
        return false;
    }

private:
    int login() {
        config().set_credentials(FIRST_STORE_COFFER, kLogin, kLogin, kPassword);
        if (DataMan::login(kLogin, Secret(kPassword), FIRST_STORE_COFFER) || DataMan::open_cur_coffer() ||
            DataMan::open_cur_user() || DataMan::open_catalog()) {
            error_ = "no login";
            return 1;
        }
        return 0;
    }

    bool write_catalog(const std::string& key, std::string& local) {
        std::string text = std::string("<coffer_catalog><coffer_id>") + FIRST_STORE_COFFER +
                           "</coffer_id><coffer_key_stamp>" + make_coffer_key_stamp(key, FIRST_STORE_COFFER) +
                           "</coffer_key_stamp>";
        auto info = [&](const std::string& title) {
            std::string out;
            (void)encrypt_string("<pack_info><title>" + title + "</title><compress>1</compress></pack_info>",
                                 out, key.c_str());
            return out;
        };
        for (int i = 0; i < kFolders; ++i) {
            std::string long_id = folder_long_id(i);
            std::string path = long_id.substr(0, long_id.rfind('/'));
            text += "<pack><pack_id>" + folder_id(i) + "</pack_id><pack_type>folder</pack_type><path>" +
                    (path.empty() ? "/" : path) + "</path><size>0</size><encrypted_pack_info>" +
                    info("Folder " + std::to_string(i)) +
                    "</encrypted_pack_info><created_on>2026-03-01T10:00:00Z</created_on><created_by>" +
                    kLogin + "</created_by></pack>";
        }
        char id[32];
        for (int p = 0; p < kPacks; ++p) {
            std::snprintf(id, sizeof id, "p%07d-00", p);
            int f = p % kFolders;
            text += std::string("<pack><pack_id>") + id +
                    "</pack_id><pack_type>pack</pack_type><pack_subtype>file" + "</pack_subtype><path>" +
                    folder_long_id(f) + "</path><size>" + std::to_string(1000 + p * 37) +
                    "</size><encrypted_pack_info>" + info("Document " + std::to_string(p) + ".txt") +
                    "</encrypted_pack_info><created_on>2026-03-01T10:00:00Z</created_on><created_by>" +
                    kLogin + "</created_by></pack>";
        }
        if (big_.members > 0) {
            std::string files;
            char name[64];
            for (int m = 0; m < big_.members; ++m) {
                if (big_.flat || m < 1000)
                    std::snprintf(name, sizeof name, "doc%05d.txt", m);
                else
                    std::snprintf(name, sizeof name, "dir%02d/sub%02d/doc%05d.txt", m % 50, (m / 50) % 10, m);
                files += std::string("<file><name>") + name + "</name><size>" + std::to_string(4000 + m) +
                         "</size><datetime>2026-03-01T10:00:00Z</datetime></file>";
            }
            std::string big_info;
            (void)encrypt_string(
                "<pack_info><title>Big</title><compress>1</compress>" + files + "</pack_info>", big_info,
                key.c_str());
            text += std::string("<pack><pack_id>b0000000-00</pack_id><pack_type>pack</pack_type><path>/") +
                    "</path><size>123456789</size><encrypted_pack_info>" + big_info +
                    "</encrypted_pack_info><created_on>2026-03-01T10:00:00Z</created_on><created_by>" +
                    kLogin + "</created_by></pack>";
        }
        text += "</coffer_catalog>";
        xml catalog(nullptr, 1 << 22);
        if (catalog.parse(nullptr, text.c_str()) || make_temp_file_name(local) ||
            xml_save_to_encrypted_file(catalog, 0, local.c_str(), DOC_ENCRYPTED, nullptr)) {
            error_ = "catalog not written";
            return false;
        }
        return true;
    }

    BigPack big_;
    std::string root_;
    std::string error_;
    bool engine_ = false;
};

void BM_FillTreeAndList(benchmark::State& state) {
    application();
    LargeCoffer coffer;
    if (!coffer.ready(state)) return;
    CMainFrame frame;
    frame.show();
    QApplication::processEvents();
    frame.show_catalog();
    // The refresh rebuilds every folder item and refills the list of the selected folder.
    (void)frame.tree_view()->select_folder(folder_id(150));
    for (auto _ : state) frame.tree_view()->refresh();
    int items = 0;
    for (QTreeWidgetItemIterator it(frame.tree_view()->tree()); *it; ++it) ++items;
    state.counters["tree_items"] = items;
    state.counters["goal_ms"] = 100;
    frame.close();
}
BENCHMARK(BM_FillTreeAndList)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_SelectionChange(benchmark::State& state) {
    application();
    LargeCoffer coffer;
    if (!coffer.ready(state)) return;
    CMainFrame frame;
    frame.show();
    QApplication::processEvents();
    frame.show_catalog();
    int i = 0;
    for (auto _ : state) (void)frame.tree_view()->select_folder(folder_id(100 + (i++ % 900)));
    state.counters["rows"] = frame.list_view()->list()->topLevelItemCount();
    state.counters["goal_ms"] = 20;
    frame.close();
}
BENCHMARK(BM_SelectionChange)->Unit(benchmark::kMillisecond)->Iterations(100);

// The dialog made, filled from the current pack and shown: the tree of every folder and
// the list of the first folder (the pack's root). Closing it is left out of the time.
void BM_FileListOpen(benchmark::State& state) {
    application();
    const BigPack big{50000, state.range(0) == 1};
    LargeCoffer coffer(big);
    if (!coffer.ready(state)) return;
    if (DataMan::select_cur_pack(kFolders + kPacks) || DataMan::open_cur_pack()) {
        state.SkipWithError("no big pack");
        return;
    }
    int folders = 0;
    int rows = 0;
    for (auto _ : state) {
        auto dialog = std::make_unique<CFileListDlg>(nullptr, nullptr);
        dialog->init_dialog();
        dialog->show();
        QApplication::processEvents();
        // Closing is not opening.
        state.PauseTiming();
        rows = dialog->list()->topLevelItemCount();
        folders = 0;
        for (QTreeWidgetItemIterator it(dialog->tree()); *it; ++it) ++folders;
        dialog->reject();
        dialog.reset();
        state.ResumeTiming();
    }
    state.counters["members"] = big.members;
    state.counters["tree_items"] = folders;
    state.counters["first_rows"] = rows;
    state.counters["goal_ms"] = 100;
}
BENCHMARK(BM_FileListOpen)->Unit(benchmark::kMillisecond)->Iterations(10)->ArgName("flat")->Arg(0)->Arg(1);

}  // namespace
