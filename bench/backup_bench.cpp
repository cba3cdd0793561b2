// Backups. Planning an unchanged tree of 100,000 files: the stat walk, the coffer list
// from a cached catalog that already holds every file, and the plan (which comes out
// empty); no file is read. `find -printf` of the same tree's times and sizes runs in the
// same round ("find_ms"; "ratio" is ours against it). Then a first backup of 10,000 small
// files into a new store of one and of three containers ("files_per_s"), next to
// `restic backup` of the same tree into a new local repository when restic is installed
// ("restic_files_per_s"; "ratio" is restic's rate against ours).
#include "bench/bench_files.h"
#include "client/backup_definition.h"
#include "client/backup_plan.h"
#include "client/backup_run.h"
#include "client/coffer_list.h"
#include "client/first_store.h"
#include "client/folder_requests.h"
#include "client/local_walk.h"
#include "client/request.h"
#include "client/selections.h"
#include "client/session.h"
#include "core/file_info.h"
#include "core/temp_names.h"
#include "core/time_format.h"
#include "core/trace.h"
#include "core/utf.h"
#include "core/xml_nodes.h"
#include "engine/config.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Read by the capture-free lambda that BackupStore passes to set_log_folder_provider, so each new
// store overwrites it with its own log folder.
std::string g_log_folder;

// make_tree stamps every file and folder with this time, and make_catalog writes it as every file
// pack's datetime. Because the two agree, the walked tree matches the catalog.
constexpr long long FILE_TIME = 1700000000;
constexpr const char* LINE_ID = "LINE0001-00";
// Catalog paths are PREFIX + "/" + LINE_ID. The coffer list and the walk get the same prefix and
// line id, so catalog packs line up with the walked line.
constexpr const char* PREFIX = "/DEST0001-00";

// folders x files small files under root/tree, all with the same time; false on failure.
bool make_tree(const std::string& tree, int folders, int files) {
    // Access time and modification time for utimensat, both FILE_TIME with zero nanoseconds.
    const struct timespec times[2] = {{FILE_TIME, 0}, {FILE_TIME, 0}};
    for (int d = 0; d < folders; ++d) {
        const std::string folder = tree + "/dir" + std::to_string(d);
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) return false;
        for (int f = 0; f < files; ++f) {
            const std::string file = folder + "/file" + std::to_string(f) + ".txt";
            const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0) return false;
            // For d = 2, f = 7 the body is "file 2/7\n", 9 bytes.
            const std::string body = "file " + std::to_string(d) + "/" + std::to_string(f) + "\n";
            const bool ok = write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size());
            close(fd);
            // The times are set after the write and close, because writing would move the
            // modification time again.
            if (!ok || utimensat(AT_FDCWD, file.c_str(), times, 0) != 0) return false;
        }
        // A folder's time is set only after all its files exist, since creating entries changes a
        // folder's modification time.
        if (utimensat(AT_FDCWD, folder.c_str(), times, 0) != 0) return false;
    }
    return true;
}

// The cached catalog of a coffer whose line folder holds that tree as it is now.
void make_catalog(xml& catalog, int folders, int files) {
    (void)catalog.create(nullptr, "coffer_catalog");
    const std::string when = time_format(timestamp_from_timespec(FILE_TIME, 0));
    int next = 0;
    // Appends one pack with the next eight-digit id and returns that id. Folder packs get no
    // datetime; file packs get `when`.
    auto pack = [&](const std::string& path, const char* type, const std::string& title, bool with_time) {
        char id[16];
        // With next = 42 the id is "00000042-00". Its 11 characters plus the terminator fit in 16
        // bytes.
        std::snprintf(id, sizeof id, "%08d-00", next++);
        xml::node* p = xml_nodes::add(catalog, catalog.root(), "pack");
        (void)xml_nodes::set_child_text(catalog, p, "pack_id", id);
        (void)xml_nodes::set_child_text(catalog, p, "path", path);
        (void)xml_nodes::set_child_text(catalog, p, "pack_type", type);
        xml::node* info = xml_nodes::child_element(catalog, p, "pack_info");
        (void)xml_nodes::set_child_text(catalog, info, "title", title);
        if (with_time)
            (void)xml_nodes::set_child_text(catalog, xml_nodes::child_element(catalog, info, "file"),
                                            "datetime", when);
        return std::string(id);
    };
    const std::string line_path = std::string(PREFIX) + "/" + LINE_ID;
    for (int d = 0; d < folders; ++d) {
        // Each folder's id becomes the last part of its files' path. dir0 gets "00000000-00" and
        // its files "00000001-00" to "00001000-00"; dir1 then gets "00001001-00".
        const std::string folder = pack(line_path, "folder", "dir" + std::to_string(d), false);
        for (int f = 0; f < files; ++f)
            (void)pack(line_path + "/" + folder, "pack", "file" + std::to_string(f) + ".txt", true);
    }
}

// Milliseconds for find to print each entry's modification time, size and path, with the output
// discarded. A failing find is reported on stderr but is still timed.
double find_ms(const std::string& tree) {
    return 1000 * seconds_of([&] {
               const std::string command = "find '" + tree + "' -printf '%T@ %s %p\\n' > /dev/null";
               if (std::system(command.c_str()) != 0) std::fprintf(stderr, "find failed\n");
           });
}

void BM_PlanUnchangedTree(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    // With 100,000 files this gives 100 folders of 1,000 each. Any remainder below 1,000 is
    // dropped.
    const int folders = files / 1000;
    const std::string root = make_bench_folder();
    const std::string tree = root + "/tree";
    if (root.empty() || !make_tree(tree, folders, 1000)) {
        state.SkipWithError("cannot make the tree");
        return;
    }
    xml catalog;
    make_catalog(catalog, folders, 1000);
    const BackupLine line{tree, LINE_ID, true, false, {}, {}};
    double ours_ms = 0, reference_ms = 0;
    std::size_t planned = 0, walked = 0;
    for (auto _ : state) {
        // Timed by hand. The input is rebuilt every round, because make_backup_plan takes it by
        // move.
        const double s = seconds_of([&] {
            PlanInput input;
            std::vector<std::string> skipped_lines, skipped_entries;
            if (build_coffer_list(catalog.root(), PREFIX, input.coffer)) state.SkipWithError("coffer list");
            walk_backup_lines({line}, PREFIX, input, skipped_lines, skipped_entries);
            // The walked count is read here, before input is moved into the plan.
            walked = input.local.size();
            planned = make_backup_plan(std::move(input)).items.size();
        });
        ours_ms += 1000 * s;
        // find runs with the benchmark clock paused; its time only reaches reference_ms.
        state.PauseTiming();
        reference_ms += find_ms(tree);
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ms"] = ours_ms / n;
    state.counters["find_ms"] = reference_ms / n;
    // Our time over find's time: 300 ms against 150 ms gives 2.
    state.counters["ratio"] = ours_ms / reference_ms;
    state.counters["walked"] = static_cast<double>(walked);
    state.counters["planned"] = static_cast<double>(planned);  // 0: nothing to do
    fs::remove_all(root);
}
BENCHMARK(BM_PlanUnchangedTree)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A store made as the first run makes it, over `containers` folders, with the user
// logged in and a definition of one line for the tree.
class BackupStore {
public:
    // The order matters. The owner-only folders, the log provider and the environment variables
    // are set before the first store is created and the engine starts. After that come the
    // credentials, the login, opening the coffer, user and catalog, a "Backups" directory, and the
    // definition. Each later step runs only while ok_ is still true.
    BackupStore(const std::string& root, int containers) {
        for (const char* sub : {"", "/tmp", "/config", "/log"}) {
            std::error_code ec;
            fs::create_directories(root + sub, ec);
            fs::permissions(root + sub, fs::perms::owner_all, ec);
        }
        g_log_folder = root + "/log";
        set_log_folder_provider([] { return g_log_folder; });
        // Overwriting is allowed, so each round points the engine at its own folders.
        setenv("COFFERETTE_TMP_DIR", (root + "/tmp").c_str(), 1);
        setenv("COFFERETTE_CONFIG_DIR", (root + "/config").c_str(), 1);
        std::string base;
        FirstStoreSettings settings;
        settings.name = "Bench User";
        settings.login_name = "bench";
        settings.password.assign("bench-pass");
        for (int i = 0; i < containers; ++i) settings.folders.push_back(root + "/disk" + std::to_string(i));
        settings.home_dir = root + "/tmp/Cofferette";
        std::string primary;
        ok_ = get_system_temp_dir(base) == 0 && set_temp_dir(base) == 0 &&
              create_first_store(settings, primary) == 0 && DataMan::start_engine() == 0;
        if (!ok_) return;
        // The credentials are put into the configuration before the login that uses them.
        config().set_credentials(FIRST_STORE_COFFER, "bench", "bench", "bench-pass");
        ok_ = DataMan::login("bench", Secret("bench-pass"), FIRST_STORE_COFFER) == 0 &&
              DataMan::open_cur_coffer() == 0 && DataMan::open_cur_user() == 0 &&
              DataMan::open_catalog() == 0;
        std::string destination;
        // destination receives the id of the new "Backups" directory at the coffer's root, which
        // becomes the definition's destination_id.
        ok_ = ok_ && DataMan::new_directory("Backups", destination, std::string("/")) == 0;
        // One backup definition with compression "1" and a line whose subdir is "yes". The cursor
        // on backups/backup is what run() passes to run_backup.
        ok_ = ok_ && defs_.create(nullptr, "backups") == 0 &&
              defs_.set_text(0, "backups/backup/destination_id", destination.c_str()) == 0 &&
              defs_.set_text(0, "backups/backup/compression_type", "1") == 0 &&
              defs_.set_text(0, "backups/backup/line/subdir", "yes") == 0 &&
              defs_.open_cursor(&cursor_, 0, "backups/backup") == 0;
    }
    // Undoes the constructor's engine state. The folders are left in place; BM_FirstBackup removes
    // the round folder itself.
    ~BackupStore() {
        DataMan::logout();
        DataMan::stop_engine();
        (void)set_temp_dir("");
        set_log_folder_provider(nullptr);
    }
    bool ok() const { return ok_; }
    int run(const std::string& tree, BackupReport& report) {
        // The line's folder is set just before each run. A failure here returns 1; otherwise
        // run_backup's result is returned and the report is filled.
        if (defs_.set_text(0, "backups/backup/line/dirname", tree.c_str())) return 1;
        return DataMan::run_backup(defs_, cursor_, nullptr, &report);
    }

private:
    DataMan::Session session_;
    bool ok_ = false;
    xml defs_;
    // Stays NO_CURSOR until open_cursor in the constructor succeeds.
    unsigned short cursor_ = xml::NO_CURSOR;
};

bool restic_installed() {
    // Exit status 0 from the shell's command -v means restic is on the PATH.
    return std::system("command -v restic > /dev/null 2>&1") == 0;
}

void BM_FirstBackup(benchmark::State& state) {
    const int containers = static_cast<int>(state.range(0));
    const int files = static_cast<int>(state.range(1));
    const std::string root = make_bench_folder();
    const std::string tree = root + "/tree";
    // With 10,000 files this gives 10 folders of 1,000 each.
    if (root.empty() || !make_tree(tree, files / 1000, 1000)) {
        state.SkipWithError("cannot make the tree");
        return;
    }
    double ours_s = 0, restic_s = 0;
    int sent = 0;
    const bool with_restic = restic_installed();
    for (auto _ : state) {
        state.PauseTiming();
        // Each round gets its own folder, so every backup goes into a new store.
        const std::string round = root + "/round" + std::to_string(state.iterations());
        {
            // Scoped, so the store logs out and stops the engine before restic runs and before the
            // round folder is removed.
            BackupStore store(round, containers);
            if (!store.ok()) {
                state.SkipWithError("cannot make the store");
                break;
            }
            BackupReport report;
            // Only the backup itself is timed; making the store happens with the clock paused.
            state.ResumeTiming();
            const double s = seconds_of([&] {
                if (store.run(tree, report)) state.SkipWithError("backup failed");
            });
            state.PauseTiming();
            ours_s += s;
            // Holds the files sent in the last round only.
            sent = report.files_sent;
        }
        if (with_restic) {
            // The same tree into a new local repository, each of its files once.
            const std::string repo = round + "/restic";
            const std::string env =
                "RESTIC_PASSWORD=bench-pass RESTIC_CACHE_DIR='" + round + "/restic-cache' ";
            if (std::system((env + "restic init -q --repo '" + repo + "' > /dev/null").c_str()) != 0) {
                state.SkipWithError("restic init failed");
                break;
            }
            restic_s += seconds_of([&] {
                if (std::system(
                        (env + "restic backup -q --repo '" + repo + "' '" + tree + "' > /dev/null").c_str()))
                    state.SkipWithError("restic backup failed");
            });
        }
        // Removes this round's store containers, settings and restic repository.
        fs::remove_all(round);
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["files_sent"] = sent;
    // With 10,000 files backed up in 4 s over one round, this gives 2,500.
    state.counters["files_per_s"] = files * n / ours_s;
    if (with_restic) {
        state.counters["restic_files_per_s"] = files * n / restic_s;
        // Rates are files per second, so restic's rate over ours equals our seconds over restic's.
        // For example, 4 s against 2 s gives 2.
        state.counters["ratio"] = ours_s / restic_s;
    }
    fs::remove_all(root);
}
// 1,000 files in one container: a short run to profile.
BENCHMARK(BM_FirstBackup)
    ->Args({1, 10000})
    ->Args({3, 10000})
    ->Args({1, 1000})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
