#!/bin/sh
# put_store_file of a 256 MB pack into three containers next to `cp` of the same file into
# three folders followed by `sync`, in the same run; and the statistics refresh over 50,000
# files in each of three containers. Prints the times and the ratio (ours / cp+sync).
# Usage: bench/store_vs_cp.sh BUILD_DIR   (a Release build)
set -eu
build=${1:?usage: $0 BUILD_DIR}
"$build/bench/cofferette-bench" --benchmark_filter='BM_(StorePutPack|CpSyncPack|StoreStatisticsRefresh)' \
    --benchmark_format=json 2>/dev/null | awk '
    function value(line) { sub(/^[^:]*: */, "", line); sub(/,$/, "", line); gsub(/"/, "", line); return line }
    /"name":/ { name = value($0); sub(/\/.*/, "", name) }
    /"real_time":/ { time[name] = value($0) }
    END {
        if (!time["BM_StorePutPack"] || !time["BM_CpSyncPack"]) { print "benchmark results missing" > "/dev/stderr"; exit 1 }
        printf "256 MB into three containers: put_store_file %.0f ms, cp+sync %.0f ms, ratio %.2f (goal <= 1.3)\n",
            time["BM_StorePutPack"], time["BM_CpSyncPack"], time["BM_StorePutPack"] / time["BM_CpSyncPack"]
        printf "statistics refresh, 3 x 50,000 files: %.1f ms (goal < 200)\n", time["BM_StoreStatisticsRefresh"]
    }'
