#!/bin/sh
# The first backup of the mixed tree (mixed_tree.py: headers, documents and shared libraries,
# big members among many small ones) into one container, next to `restic backup` of the same
# tree, as whole processes taking turns run by run: wall and CPU seconds and peak memory
# (medians of RUNS runs) and the ratios ours / restic. A second row runs ours with the
# builds' model memory held to 24 MB (COFFERETTE_CODEC_MEMORY=24), where big members wait
# for each other: what the builds' own budget saves, and what it costs in memory.
# Usage: bench/backup_mixed_tree.sh BUILD_DIR [WORK_DIR] [RUNS]   (a Release build)
set -eu
build=${1:?usage: $0 BUILD_DIR [WORK_DIR] [RUNS]}
work=${2:-/tmp/cofferette-mixed-backup-bench}
runs=${3:-3}
tool=$(cd "$build" && pwd)/tools/cofferette-tool
here=$(cd "$(dirname "$0")" && pwd)
command -v restic > /dev/null || { echo "restic is not installed" >&2; exit 1; }
# shellcheck source=bench/common.sh
. "$here/common.sh"
bench_work_folder "$work"
bench_restic_env "$work"
[ -d mixed ] || python3 "$here/mixed_tree.py" mixed
find mixed -type d -empty -delete
opts="--container $work/store/d0/CofferetteContainer --login bench --password-file $work/password"

new_store() {
    rm -rf store config/*
    "$tool" vault create --container "$work/store/d0" --login bench --password-file "$work/password" > /dev/null
    # shellcheck disable=SC2086
    "$tool" vault defs add B "$work/mixed" $opts > /dev/null
}
# time_of OUTFILE CMD...: appends "wall cpu peak_kb" of the command.
time_of() {
    out=$1
    shift
    /usr/bin/time -f '%e %U %S %M' -o one "$@" > /dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' one >> "$out"
}
median() {
    sort -n -k"$2" "$1" | awk -v col="$2" '{ v[NR] = $col } END { print v[int((NR + 1) / 2)] }'
}
report() {
    awk -v n="$1" -v ow="$(median "$2" 1)" -v oc="$(median "$2" 2)" -v om="$(median "$2" 3)" \
        -v rw="$(median "$3" 1)" -v rc="$(median "$3" 2)" -v rm="$(median "$3" 3)" 'BEGIN {
        printf "%-30s ours %6.2f s (cpu %6.2f, %6.1f MB)  restic %6.2f s (cpu %6.2f, %6.1f MB)  ratio wall %4.2f memory %4.2f\n",
               n, ow, oc, om / 1024, rw, rc, rm / 1024, ow / rw, om / rm }'
}

echo "tree: $(du -sm mixed | cut -f1) MB in $(find mixed -type f | wc -l) files; machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
: > times.ours
: > times.held
: > times.restic
i=0
while [ $i -lt "$runs" ]; do
    new_store
    # shellcheck disable=SC2086
    time_of times.ours "$tool" vault backup B $opts
    new_store
    # shellcheck disable=SC2086
    time_of times.held env COFFERETTE_CODEC_MEMORY=24 "$tool" vault backup B $opts
    rm -rf restic restic-cache
    restic init -q --repo restic > /dev/null
    time_of times.restic restic backup -q --repo restic mixed
    i=$((i + 1))
done
report "first backup, mixed tree" times.ours times.restic
report "same, builds held to 24 MB" times.held times.restic
echo "machine load after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
