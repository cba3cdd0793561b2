// The file list dialog opened on a pack of 50,000 members, its folder tree and first list
// filled and the window shown (closing it is left out of the time): 1,000 files at the
// pack's root and the rest in 500 folders (arg 0), or all 50,000 at its root, so the first
// list holds them all (arg 1). Goal: under 100 ms. The pack's description comes from a real
// store through the engine and the client's merge.
#include "bench/ui/large_coffer.h"
#include "client/selections.h"
#include "ui/dialogs/CFileListDlg.h"
#include "ui/shell/CSelKeepListCtrl.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeWidget>

#include <memory>

namespace {

using namespace uibench;

void BM_FileListOpen(benchmark::State& state) {
    application();
    const bool flat = state.range(0) == 1;
    const CofferShape shape{1, 1, flat ? 0 : 49000, flat ? 50000 : 1000, 500};
    LargeCoffer coffer(shape);
    if (!coffer.ready(state)) return;
    // The catalog holds the folder, then the pack.
    if (DataMan::select_cur_pack(shape.folders) || DataMan::open_cur_pack()) {
        state.SkipWithError("no pack");
        return;
    }
    int folders = 0;
    int rows = 0;
    for (auto _ : state) {
        auto dialog = std::make_unique<CFileListDlg>(nullptr, nullptr);
        dialog->init_dialog();
        dialog->show();
        QApplication::processEvents();
        state.PauseTiming();
        rows = dialog->list()->topLevelItemCount();
        folders = 0;
        for (QTreeWidgetItemIterator it(dialog->tree()); *it; ++it) ++folders;
        dialog->reject();
        dialog.reset();
        state.ResumeTiming();
    }
    state.counters["members"] = shape.members + shape.root_members;
    state.counters["tree_items"] = folders;
    state.counters["first_rows"] = rows;
    state.counters["goal_ms"] = 100;
}
BENCHMARK(BM_FileListOpen)->Unit(benchmark::kMillisecond)->Iterations(10)->ArgName("flat")->Arg(0)->Arg(1);

}  // namespace
