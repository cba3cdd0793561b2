// Start-up to the main window, offscreen, on a coffer of 1,000 packs: the application's
// whole start (lock, settings, store-file checks, engine start, login through the client,
// the catalog's selections, the frame with its views filled) and its shut-down untimed.
// The login goes through the start-up seam and the splash's clock races, so neither a
// dialog nor the splash's minimum time is measured. Goal: under 0.5 s.
#include "bench/bench_files.h"
#include "client/coffer_key_holder.h"
#include "client/first_store.h"
#include "client/pack_requests.h"
#include "client/request.h"
#include "client/selections.h"
#include "client/session.h"
#include "codec/coffer_key.h"
#include "codec/document_file.h"
#include "codec/pack_file.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/text_table.h"
#include "core/xml_document.h"
#include "core/xml_nodes.h"
#include "engine/config.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_layout.h"
#include "ui/shell/CMainApp.h"
#include "ui/shell/startup_steps.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialog>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

constexpr const char* LOGIN = "bench";
constexpr const char* PASSWORD = "benchpass1";
constexpr int PACKS = 1000;

class RacingClock final : public Clock {
public:
    Timestamp now() override { return time += 100'000'000; }
    Timestamp time = 1;
};

// A store whose coffer holds PACKS packs: one real pack made through the client, its
// catalog entry repeated under new ids (start-up reads the catalog, not the pack files).
class StartupStore {
public:
    StartupStore() {
        root_ = make_bench_folder();
        setenv("COFFERETTE_TMP_DIR", (root_ + "/tmp").c_str(), 1);
        setenv("COFFERETTE_CONFIG_DIR", (root_ + "/config").c_str(), 1);
        std::filesystem::create_directories(root_ + "/tmp");
        if (!make()) error_ = "no store (" + std::to_string(get_last_error()) + ")";
        (void)set_temp_dir("");
    }
    ~StartupStore() { std::filesystem::remove_all(root_); }
    const std::string& error() const { return error_; }
    const std::string& primary() const { return primary_; }

private:
    bool make() {
        std::string base;
        if (get_system_temp_dir(base) || set_temp_dir(base)) return false;
        FirstStoreSettings s;
        s.name = "Bench Holder";
        s.login_name = LOGIN;
        s.password.assign(PASSWORD);
        s.folders = {root_ + "/disk0"};
        s.home_dir = base + "/Cofferette";
        if (create_first_store(s, primary_) || DataMan::start_engine()) return false;
        config().set_credentials(FIRST_STORE_COFFER, LOGIN, LOGIN, PASSWORD);
        bool ok = DataMan::login(LOGIN, Secret(PASSWORD), FIRST_STORE_COFFER) == 0 &&
                  DataMan::open_catalog() == 0 && DataMan::open_cur_coffer() == 0 && add_one_pack();
        DataMan::close_catalog();
        DataMan::logout();
        DataMan::stop_engine();
        return ok && repeat_catalog_entry() && save_primary_container(primary_) == 0;
    }

    bool add_one_pack() {
        char key[COFFER_KEY_LENGTH + 1] = {};
        if (DataMan::get_coffer_key(key, sizeof key)) return false;
        const std::string source = root_ + "/note.txt", target = root_ + "/note.pck";
        std::ofstream(source) << "a small file of the benchmark's coffer\n";
        PackFile pack;
        const bool built = pack.open(target, "Note", FIRST_STORE_COFFER, key) == 0 &&
                           pack.add_file(source, "note.txt", nullptr, 1) == 0 && pack.close(1, nullptr) == 0;
        return built && DataMan::new_pack(target, std::string()) == 0;
    }

    bool repeat_catalog_entry() {
        const std::string file = store_file_path(primary_, coffer_catalog_file_name(FIRST_STORE_COFFER));
        xml catalog(nullptr, 1 << 20);
        if (xml_load_from_encrypted_file(catalog, nullptr, file.c_str(), "coffer_catalog", nullptr))
            return false;
        std::string one;
        if (catalog.to_string(0, "coffer_catalog/pack", one, xml::TEXT_COMPACT)) return false;
        const std::string id =
            xml_nodes::child_text(xml_nodes::at(catalog, "coffer_catalog/pack"), "pack_id");
        if (id.empty()) return false;
        for (int i = 1; i < PACKS; ++i) {
            char other[16];
            std::snprintf(other, sizeof other, "B%07d", i);
            std::string copy = one;
            copy.replace(copy.find(id), 8, other);
            if (catalog.add_fragment(0, "coffer_catalog", copy.c_str())) return false;
        }
        if (config().create_default(FIRST_STORE_COFFER, FIRST_STORE_COFFER, "Bench Holder",
                                    primary_.c_str()) ||
            StoreHandler::load_store_catalog())
            return false;
        std::string local;
        const bool ok =
            make_temp_file_name(local) == 0 &&
            xml_save_to_encrypted_file(catalog, 0, local.c_str(), DOC_ENCRYPTED, nullptr) == 0 &&
            StoreHandler::put_store_file(local, coffer_catalog_file_name(FIRST_STORE_COFFER)) == 0;
        (void)file_delete(local);
        StoreHandler::close_store_catalog();
        return ok;
    }

    std::string root_, primary_, error_;
};

void BM_StartupToMainWindow(benchmark::State& state) {
    StartupStore store;
    if (!store.error().empty()) {
        state.SkipWithError(store.error().c_str());
        return;
    }
    RacingClock clock;
    for (auto _ : state) {
        StartupSeams seams;
        seams.splash_clock = &clock;
        seams.login = [](QWidget*) {
            config().set_credentials(FIRST_STORE_COFFER, LOGIN, nullptr, PASSWORD);
            return DataMan::login(LOGIN, Secret(PASSWORD), FIRST_STORE_COFFER) == 0 ? int(QDialog::Accepted)
                                                                                    : int(QDialog::Rejected);
        };
        seams.login_list = [] {};
        CMainApp app(seams);
        const bool started = app.init_instance();
        state.PauseTiming();
        if (!started) state.SkipWithError("start-up failed");
        app.exit_instance();
        state.ResumeTiming();
        if (!started) break;
    }
    state.counters["packs"] = PACKS;
}
BENCHMARK(BM_StartupToMainWindow)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    register_text_table();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
