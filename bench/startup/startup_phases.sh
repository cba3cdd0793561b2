#!/bin/bash
# The desktop's start to its filled main window, split by phase, at each store size:
#   startup_phases.sh BUILD_DIR [SIZES]        (SIZES default "1000 20000")
# For each size, from one run of cofferette-startup-bench each:
# - wall and CPU milliseconds per start and the peak resident memory of the starts (the
#   benchmark's own counters), pinned to cores 6 and 7, with the load average beside them;
# - instructions per start (callgrind, counting inside CMainApp::init_instance and the first
#   paint of the filled window, which the benchmark's own figure leaves out), split into the
#   phases below by inclusive cost; percentages are of both together. Valgrind runs SHA-1
#   without the CPU's SHA instructions, so SHA-1 has a line of its own: on the real CPU it
#   costs far less.
# BUILD_DIR is a release build with bench/cofferette-startup-bench.
set -euo pipefail

build=${1:?usage: startup_phases.sh BUILD_DIR [SIZES]}
sizes=${2:-"1000 20000"}
bench="$build/bench/cofferette-startup-bench"
[ -x "$bench" ] || { echo "no $bench (build the release tree with Qt)" >&2; exit 1; }
command -v valgrind > /dev/null && command -v callgrind_annotate > /dev/null ||
    { echo "valgrind with callgrind_annotate is needed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
starts=5 # the benchmark's fixed iteration count

# Phase name, then the function whose inclusive cost it is (as callgrind_annotate names it).
phases=(
    "store files checked (engine fetch)|check_store_files("
    "engine start|DataMan::Session::start("
    "engine login (read, check, parse)|StoreModule::login("
    "client catalog (copy, prepare)|DataMan::load_coffer_catalog("
    "selections opened|DataMan::Session::open_selections("
    "main window made (Qt, menus, bars)|CMainFrame::CMainFrame("
    "Qt's standard icons (all phases)|QFusionStyle::standardIcon("
    "views filled (tree, list, status)|CMainFrame::show_catalog("
    "  of which the folder tree|CCofferixTreeView::build("
    "  of which the pack list|CCofferixListView::fill("
    "  of which the statistics|DataMan::get_catalog_statistics("
    "repaints (start's and first paint's)|QWidgetRepaintManager::paintAndFlush("
    "first paint of the filled window|paint_main_window("
    "SHA-1 (all phases)|sha1_update("
)

for n in $sizes; do
    echo "== $n packs; load: $(cut -d' ' -f1-3 /proc/loadavg)"
    taskset -c 6,7 "$bench" --benchmark_filter="BM_StartupToMainWindow/$n/" 2>/dev/null |
        grep BM_StartupToMainWindow || true
    echo "   load after: $(cut -d' ' -f1-3 /proc/loadavg)"
    out="$work/callgrind.$n"
    taskset -c 2-7 valgrind --tool=callgrind --callgrind-out-file="$out" \
        --toggle-collect='CMainApp::init_instance*' --toggle-collect='*paint_main_window*' \
        "$bench" --benchmark_filter="BM_StartupToMainWindow/$n/" > /dev/null 2>&1
    callgrind_annotate --inclusive=yes --threshold=100 "$out" 2> /dev/null > "$work/annotated.$n"
    total=$(awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1; exit }' "$work/annotated.$n")
    start_ir=$(grep -F ":CMainApp::init_instance(" "$work/annotated.$n" | head -1 | awk '{ gsub(",", "", $1); print $1 }')
    printf '   %-40s %8.1fM  (first paint included: %.1fM)\n' "instructions per start" \
        "$(echo "${start_ir:-0} / $starts / 1000000" | bc -l)" "$(echo "$total / $starts / 1000000" | bc -l)"
    for row in "${phases[@]}"; do
        name=${row%%|*}
        fn=${row#*|}
        ir=$(grep -F ":$fn" "$work/annotated.$n" | head -1 | awk '{ gsub(",", "", $1); print $1 }')
        printf '   %-40s %8.1fM  %5.1f%%\n' "$name" "$(echo "${ir:-0} / $starts / 1000000" | bc -l)" \
            "$(echo "${ir:-0} * 100 / $total" | bc -l)"
    done
done
