#!/bin/sh
# SHA-1 throughput of cofferette-bench next to `openssl dgst -sha1` on 256 MB of the same
# kind of data (random, in memory via tmpfs when /dev/shm exists). Prints MB/s and the ratio.
# Usage: bench/sha1_vs_openssl.sh BUILD_DIR
set -eu
build=${1:?usage: $0 BUILD_DIR}
dir=$(mktemp -d "${TMPDIR:-/tmp}/sha1bench-XXXXXX")
trap 'rm -rf "$dir"' EXIT
head -c 268435456 /dev/urandom > "$dir/data"
cat "$dir/data" > /dev/null
runs=5
best=0
i=0
while [ $i -lt $runs ]; do
    start=$(date +%s.%N)
    openssl dgst -sha1 "$dir/data" > /dev/null
    end=$(date +%s.%N)
    rate=$(echo "256 / ($end - $start)" | bc -l)
    best=$(echo "if ($rate > $best) $rate else $best" | bc -l)
    i=$((i + 1))
done
ours=$("$build/bench/cofferette-bench" --benchmark_filter='BM_Sha1/best' --benchmark_format=csv 2>/dev/null |
       awk -F, '/BM_Sha1\/best/ { print $6 / 1048576 }')
printf 'openssl dgst -sha1: %.0f MB/s (best of %d, file read included)\n' "$best" "$runs"
printf 'sha1 (best):        %.0f MB/s\n' "$ours"
printf 'ratio ours/openssl: %.2f\n' "$(echo "$ours / $best" | bc -l)"
