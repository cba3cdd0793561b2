// Start-up to the main window, offscreen, on a coffer of 1,000 and of 20,000 packs in
// folders of 100: the application's whole start (lock, settings, store-file checks, engine
// start, login through the client, the catalog's selections, the frame with its views
// filled) and its shut-down untimed. The login goes through the start-up seam and the
// splash's clock races, so neither a dialog nor the splash's minimum time is measured.
// Counter "peak_mib": the process's peak resident memory over the timed starts, counted
// from just before them (the store's making is not in it). Counter "first_paint_ms": the
// main window's first whole paint after each start, untimed in the main figure (offscreen
// nothing paints it until the event loop runs). Goals: 20,000 packs under 150 ms and 50 MiB.
#include "bench/bench_files.h"
#include "client/coffer_key_holder.h"
#include "client/first_store.h"
#include "client/pack_requests.h"
#include "client/request.h"
#include "client/selections.h"
#include "client/session.h"
#include "client/store_start.h"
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
#include "ui/frame/CMainApp.h"
#include "ui/frame/CMainFrame.h"
#include "ui/shell/startup_steps.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialog>

#include <malloc.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

constexpr const char* LOGIN = "bench";
constexpr const char* PASSWORD = "benchpass1";
constexpr int PACKS_PER_FOLDER = 100;

class RacingClock final : public Clock {
public:
    Timestamp now() override { return time += 100'000'000; }
    Timestamp time = 1;
};

// A store whose coffer holds `packs` packs: one real pack made through the client, its
// catalog entry repeated under new ids into folders of PACKS_PER_FOLDER (start-up reads the
// catalog, not the pack files).
class StartupStore {
public:
    explicit StartupStore(int packs) : packs_(packs) {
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
        // The engine takes request attachments only from the program's temporary folder.
        const std::string source = root_ + "/note.txt";
        std::string target;
        if (make_temp_file_name(target)) return false;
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
        // The one pack stays at the top; the others go into folders of their own.
        // The compact text form: "<path/>/" and then the next element.
        const std::string top_path = "<path/>/<";
        if (one.find(top_path) == std::string::npos) return false;
        for (int i = 1; i < packs_; ++i) {
            char other[16], folder_id[16];
            std::snprintf(other, sizeof other, "B%07d", i);
            std::snprintf(folder_id, sizeof folder_id, "F%07d", i / PACKS_PER_FOLDER);
            const std::string folder_path = std::string("<path/>/") + folder_id + id.substr(8) + "<";
            std::string copy = one;
            copy.replace(copy.find(id), 8, other);
            copy.replace(copy.find(top_path), top_path.size(), folder_path);
            if (catalog.add_fragment(0, "coffer_catalog", copy.c_str())) return false;
            if (i % PACKS_PER_FOLDER != 0 && i != 1) continue;
            // The folder, once: the same entry as a folder at the top.
            std::string folder = one;
            folder.replace(folder.find(id), 8, folder_id);
            const std::string pack_type = "<pack_type/>pack<";
            const std::size_t type = folder.find(pack_type);
            if (type == std::string::npos) return false;
            folder.replace(type, pack_type.size(), "<pack_type/>folder<");
            if (catalog.add_fragment(0, "coffer_catalog", folder.c_str())) return false;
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

    int packs_;
    std::string root_, primary_, error_;
};

// The filled main window painted whole, as the event loop's first pass paints it.
// Milliseconds. A function of its own, so a profile can count it apart.
[[gnu::noinline]] double paint_main_window(QWidget* frame) {
    const auto start = std::chrono::steady_clock::now();
    frame->repaint();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The process's peak resident memory in KiB since the last reset_peak_memory.
long peak_memory_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

// Freed memory goes back to the system and the peak starts again from what is held now.
void reset_peak_memory() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_StartupToMainWindow(benchmark::State& state) {
    StartupStore store(static_cast<int>(state.range(0)));
    if (!store.error().empty()) {
        state.SkipWithError(store.error().c_str());
        return;
    }
    RacingClock clock;
    reset_peak_memory();
    double paint_ms = 0;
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
        if (started) paint_ms += paint_main_window(app.frame());
        app.exit_instance();
        state.ResumeTiming();
        if (!started) break;
    }
    state.counters["packs"] = static_cast<double>(state.range(0));
    state.counters["peak_mib"] = static_cast<double>(peak_memory_kib()) / 1024;
    state.counters["first_paint_ms"] =
        paint_ms / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_StartupToMainWindow)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(5);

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
