// The main window on a large coffer (offscreen): filling the folder tree and the pack list
// from a catalog of 10,000 packs in 1,000 folders, and the change of the selected folder
// that refills the list. Goals: a fill under 100 ms, a selection change under 20 ms. The
// catalog is written into a real store and read back through the client and engine.
#include "bench/ui/large_coffer.h"
#include "ui/frame/CCofferixListView.h"
#include "ui/frame/CCofferixTreeView.h"
#include "ui/frame/CMainFrame.h"
#include "ui/shell/CSelKeepListCtrl.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeWidget>

namespace {

using uibench::application;
using uibench::folder_id;
using uibench::LargeCoffer;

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

}  // namespace
