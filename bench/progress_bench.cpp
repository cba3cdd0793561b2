// What the progress callback costs a pack build: the same tree (COFFERETTE_PROGRESS_BENCH_MB,
// default 500 MB, two thirds text, a third incompressible) packed without a callback and
// with one, alternately, so both see the same machine load: the job's callback with a
// window-less tracker behind it, and the desktop's own callback with its progress window
// (offscreen), which pumps the event loop on every event. The counter overhead_percent is
// the best run with the callback against the best run without it (the goal is below 2);
// callback_percent compares with a callback that only answers true.
#include <benchmark/benchmark.h>

#include "bench/bench_files.h"
#include "client/progress_job.h"
#include "client/session.h"
#include "codec/pack_file.h"
#include "core/xml_document.h"
#include "ui/dialogs/CProgressDlg.h"

#include <QApplication>
#include <QMainWindow>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

const char* const kKey = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";

// A view that draws nothing: the cost measured is the routing and the tracker's arithmetic.
class CountingView final : public Progress::View {
public:
    void show_phase(const Progress::Phase&, const std::string&) override { ++calls; }
    void show_status(int, const std::string&) override { ++calls; }
    void show_bar(int) override { ++calls; }
    void show_title(const std::string&) override { ++calls; }
    void pump() override { ++pumps; }
    static inline long calls = 0;
    static inline long pumps = 0;
};

struct Tree {
    std::string root;
    uint64_t bytes = 0;
    ~Tree() {
        std::error_code ec;
        if (!root.empty()) fs::remove_all(root, ec);
    }
};

Tree& tree() {
    static Tree t;
    if (!t.root.empty()) return t;
    const char* mb_text = std::getenv("COFFERETTE_PROGRESS_BENCH_MB");
    const uint64_t total = (mb_text ? std::strtoull(mb_text, nullptr, 10) : 500) << 20;
    t.root = make_bench_folder();
    if (t.root.empty()) return t;
    fs::create_directories(t.root + "/tmp");
    setenv("COFFERETTE_TMP_DIR", (t.root + "/tmp").c_str(), 1);
    setenv("COFFERETTE_CONFIG_DIR", (t.root + "/config").c_str(), 1);
    t.bytes = write_mixed_tree(
        t.root, total, "a coffer keeps packs of letters, photos and passwords in mirrored stores; ", ".bin");
    return t;
}

bool build(const Tree& t, ProgressCallback callback) {
    xml doc;
    unsigned short root;
    const std::string text = "<filelist><compress>1</compress><file><fullfilename>" + t.root +
                             "/tree</fullfilename></file></filelist>";
    PackFile pack;
    return doc.parse(&root, text.c_str()) == 0 &&
           pack.create_from_filelist(doc, t.root + "/out.pck", kKey, callback) == 0;
}

// The one application object of the benchmarks that show windows, offscreen.
QApplication& application() {
    static int argc = 1;
    static char name[] = "cofferette-bench";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Never destroyed: torn down among the exit handlers, after Qt's own statics, it crashed the
    // benchmark at exit.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

bool bare_callback(uint32_t, const char16_t*, int64_t) {
    return true;
}

// Runs the build without a callback, with one that only answers true (what the codec's
// reporting costs) and with the callback measured, in turn; begin and end bracket the job.
template <typename Begin, typename End>
void compare(benchmark::State& state, ProgressCallback callback, Begin begin, End end) {
    Tree& t = tree();
    if (t.root.empty()) {
        state.SkipWithError("no bench folder");
        return;
    }
    double best_without = std::numeric_limits<double>::max();
    double best_bare = std::numeric_limits<double>::max();
    double best_with = std::numeric_limits<double>::max();
    for (auto _ : state) {
        bool ok = true;
        best_without = std::min(best_without, seconds_of([&] { ok = ok && build(t, nullptr); }));
        best_bare = std::min(best_bare, seconds_of([&] { ok = ok && build(t, &bare_callback); }));
        best_with = std::min(best_with, seconds_of([&] {
                                 begin();
                                 ok = ok && build(t, callback);
                                 end();
                             }));
        if (!ok) state.SkipWithError("build failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.bytes * 3));
    state.counters["without_s"] = best_without;
    state.counters["bare_s"] = best_bare;
    state.counters["with_s"] = best_with;
    state.counters["overhead_percent"] = (best_with / best_without - 1) * 100;
    // The part of it that is this callback's own, beyond the codec's reporting.
    state.counters["callback_percent"] = (best_with / best_bare - 1) * 100;
}

void BM_PackBuildTrackerOverhead(benchmark::State& state) {
    std::optional<DataMan::Session> fresh;
    Progress::job_host().open_window = [](int) -> std::unique_ptr<Progress::View> {
        return std::make_unique<CountingView>();
    };
    compare(
        state, &Progress::notify,
        [&fresh] {
            fresh.emplace();  // knows no rate yet: reads the default, a window for any job this size
            Progress::begin(Progress::MODE_SENDING);
        },
        [] { Progress::end(); });
    Progress::job_host() = Progress::JobHost{};
    state.counters["view_calls"] = static_cast<double>(CountingView::calls);
    state.counters["pumps"] = static_cast<double>(CountingView::pumps);
}
BENCHMARK(BM_PackBuildTrackerOverhead)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_PackBuildProgressWindowOverhead(benchmark::State& state) {
    std::optional<DataMan::Session> fresh;
    application();
    QMainWindow frame;
    frame.show();
    install_progress_hooks();
    Progress::job_host().ping = nullptr;
    Progress::job_host().server_time = nullptr;
    compare(
        state, &progress_notify,
        [&] {
            fresh.emplace();
            progress_begin(&frame, Progress::MODE_SENDING);
        },
        [] {
            progress_end();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        });
    Progress::job_host() = Progress::JobHost{};
}
BENCHMARK(BM_PackBuildProgressWindowOverhead)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
