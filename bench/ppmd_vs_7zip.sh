#!/bin/sh
# PPMd of cofferette-bench ("d o16 m20", system profile) next to 7-Zip's PPMd with the same
# order and memory, on the benchmark's 20 MB text corpus in the same run. Prints MB/s both
# ways, the speed ratios (ours / 7-Zip) and the compressed-size ratio.
# Usage: bench/ppmd_vs_7zip.sh BUILD_DIR   (a Release build)
set -eu
build=${1:?usage: $0 BUILD_DIR}
command -v 7zz > /dev/null || { echo "7zz is not installed (Debian package 7zip)" >&2; exit 1; }
# JSON, one field a line: the CSV form refuses rows with different counters.
"$build/bench/cofferette-bench" --benchmark_filter='BM_(Ppmd|7zipPpmd)(Encode|Decode)/20' \
    --benchmark_format=json 2>/dev/null | awk '
    function value(line) { sub(/^[^:]*: */, "", line); sub(/,$/, "", line); gsub(/"/, "", line); return line }
    /"name":/ { name = value($0); sub(/\/.*/, "", name) }
    /"bytes_per_second":/ { rate[name] = value($0) / 1048576 }
    /"compressed":/ { size[name] = value($0) }
    END {
        if (!rate["BM_PpmdEncode"] || !rate["BM_7zipPpmdEncode"] ||
            !rate["BM_PpmdDecode"] || !rate["BM_7zipPpmdDecode"]) {
            print "benchmark results missing" > "/dev/stderr"; exit 1
        }
        printf "encode: ours %.1f MB/s, 7zz %.1f MB/s, ratio %.2f\n", rate["BM_PpmdEncode"],
            rate["BM_7zipPpmdEncode"], rate["BM_PpmdEncode"] / rate["BM_7zipPpmdEncode"]
        printf "decode: ours %.1f MB/s, 7zz %.1f MB/s, ratio %.2f\n", rate["BM_PpmdDecode"],
            rate["BM_7zipPpmdDecode"], rate["BM_PpmdDecode"] / rate["BM_7zipPpmdDecode"]
        printf "compressed: ours %d bytes, 7zz archive %d bytes, ratio %.4f\n", size["BM_PpmdEncode"],
            size["BM_7zipPpmdEncode"], size["BM_PpmdEncode"] / size["BM_7zipPpmdEncode"]
    }'
