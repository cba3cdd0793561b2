// The search window over a coffer of 10,000 packs that name 100,000 files: one search with
// its results table filled, for a text that hits about a thousand files (arg 0) and for one
// that hits every file (arg 1). Beside it, in the same run, `grep -ciF` of the same text
// over a dump of the same names (one line per title, per folder path and per file name).
// Goal: under 0.5 s including filling the table.
#include "bench/bench_files.h"
#include "bench/ui/large_coffer.h"
#include "ui/dialogs/CSearchDlg.h"
#include "ui/frame/CMainFrame.h"
#include "ui/shell/CSelKeepListCtrl.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>

#include <cstdlib>
#include <set>

namespace {

using namespace uibench;

constexpr CofferShape kShape = {1000, 10000, 10};

std::string dump_of_names() {
    std::string out;
    for (int f = 0; f < kShape.folders; ++f) out += "Folder " + std::to_string(f) + "\n";
    std::set<std::string> folders;
    for (int p = 0; p < kShape.packs; ++p) {
        out += pack_title(p) + "\n";
        for (int m = 0; m < kShape.members; ++m) {
            const std::string name = member_name(p, m);
            const std::size_t slash = name.rfind('/');
            if (folders.insert(name.substr(0, slash)).second) out += name.substr(0, slash) + "\n";
            out += name.substr(slash + 1) + "\n";
        }
    }
    return out;
}

void BM_SearchWindow(benchmark::State& state) {
    application();
    LargeCoffer coffer(kShape);
    if (!coffer.ready(state)) return;
    const char* text = state.range(0) == 0 ? "PAGE 12" : "page";
    BenchTextFile dump(dump_of_names());
    if (!dump.ok()) {
        state.SkipWithError("no dump");
        return;
    }
    CMainFrame frame;
    frame.show();
    QApplication::processEvents();
    frame.show_catalog();
    auto* dialog = new_search_dialog(frame);
    frame.set_search_dialog(dialog);
    dialog->show();
    dialog->text_edit()->setText(QString::fromLatin1(text));
    QApplication::processEvents();

    const std::string grep =
        std::string("LC_ALL=C.UTF-8 grep -ciF -- '") + text + "' '" + dump.path() + "' >/dev/null";
    double grep_seconds = 0;
    double search_seconds = 0;
    for (auto _ : state) {
        search_seconds += seconds_of([&] { dialog->start_search(); });
        state.PauseTiming();
        QApplication::processEvents();
        grep_seconds += seconds_of([&] {
            if (std::system(grep.c_str()) != 0) state.SkipWithError("grep failed");
        });
        state.ResumeTiming();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["rows"] = dialog->result_list()->topLevelItemCount();
    state.counters["grep_ms"] = grep_seconds * 1000 / runs;
    state.counters["ratio"] = grep_seconds > 0 ? search_seconds / grep_seconds : 0;
    state.counters["goal_ms"] = 500;
    frame.close();
}
BENCHMARK(BM_SearchWindow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
