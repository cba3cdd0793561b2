#!/bin/sh
# `cofferette-tool vault backup` next to `restic backup` of the same tree of FILES small
# files (1-8 KB in folders of 100), as whole processes taking turns run by run (so a change
# in the machine's load falls on both): the first backup into one and into three containers,
# an unchanged second run and a run with 100 changed files. Medians of RUNS runs (wall and
# CPU seconds) and the ratio ours / restic (below 1: we are faster). Ours includes what
# restic does not do: the engine start and login, one pack per file, every container.
# Then, from strace counts of one first backup: flush calls (fsync, fdatasync, syncfs) per
# backed-up file, and every system call per file by call (one and three containers, and
# restic's); and the engine start with a login ("vault ls /") on the store of FILES
# packs after a clean stop: wall time and getdents64 calls (which do not grow with the store).
# Usage: bench/backup_vs_restic.sh BUILD_DIR [WORK_DIR] [RUNS] [FILES]   (a Release build)
set -eu
build=${1:?usage: $0 BUILD_DIR [WORK_DIR] [RUNS] [FILES]}
work=${2:-/tmp/cofferette-backup-bench}
runs=${3:-3}
files=${4:-10000}
tool=$(cd "$build" && pwd)/tools/cofferette-tool
here=$(cd "$(dirname "$0")" && pwd)
command -v restic > /dev/null || { echo "restic is not installed" >&2; exit 1; }
rm -rf "$work"
# shellcheck source=bench/common.sh
. "$here/common.sh"
bench_work_folder "$work"
bench_restic_env "$work"

python3 - "$files" <<'PY'
import os, random, sys
n = int(sys.argv[1]); random.seed(7)
for i in range(n):
    d = "tree/d%03d" % (i // 100)
    os.makedirs(d, exist_ok=True)
    size = random.randint(1024, 8192)
    with open("%s/f%05d.txt" % (d, i), "wb") as f:
        f.write(os.urandom(size // 2).hex().encode()[:size])
PY

# The options of every command (the work folder's path has no blanks).
opts="--container $work/store/d0/CofferetteContainer --login bench --password-file $work/password"
vault() {
    # shellcheck disable=SC2086
    "$tool" vault "$@" $opts
}
# A new store of n containers with the backup definition B of the tree.
new_store() {
    n_containers=$1
    rm -rf store config/*
    set --
    # Its own counter: the runs' loop counts with i.
    c=0
    while [ $c -lt "$n_containers" ]; do
        set -- "$@" --container "$work/store/d$c"
        c=$((c + 1))
    done
    "$tool" vault create "$@" --login bench --password-file "$work/password" > /dev/null
    vault defs add B "$work/tree" > /dev/null
}
new_repo() {
    rm -rf restic restic-cache
    restic init -q --repo restic > /dev/null
}
# Changes 100 files of the tree (a line added).
change_100() {
    find tree -type f | sort | awk 'NR % int('"$files"' / 100) == 1' | head -100 | while read -r f; do
        echo "changed $(date +%s%N)" >> "$f"
    done
}

# time_of OUTFILE CMD...: appends "wall cpu" of the command.
time_of() {
    out=$1
    shift
    /usr/bin/time -f '%e %U %S' -o one "$@" > /dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    awk '{ printf "%s %.2f\n", $1, $2 + $3 }' one >> "$out"
}
median() {
    sort -n "$1" | awk -v col="$2" '{ v[NR] = $col } END { print v[int((NR + 1) / 2)] }'
}
report() {
    name=$1
    ow=$(median "$2" 1); oc=$(median "$2" 2); rw=$(median "$3" 1); rc=$(median "$3" 2)
    awk -v n="$name" -v ow="$ow" -v oc="$oc" -v rw="$rw" -v rc="$rc" 'BEGIN {
        printf "%-32s ours %7.2f s (cpu %6.2f)  restic %7.2f s (cpu %6.2f)  ratio wall %5.2f cpu %5.2f\n",
               n, ow, oc, rw, rc, ow / rw, oc / rc }'
}

echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
for containers in 1 3; do
    : > first.ours; : > first.restic; : > second.ours; : > second.restic; : > changed.ours; : > changed.restic
    i=0
    while [ $i -lt "$runs" ]; do
        new_store $containers
        new_repo
        time_of first.ours "$tool" vault backup B $opts
        time_of first.restic restic backup -q --repo restic tree
        time_of second.ours "$tool" vault backup B $opts
        time_of second.restic restic backup -q --repo restic tree
        change_100
        time_of changed.ours "$tool" vault backup B $opts
        time_of changed.restic restic backup -q --repo restic tree
        i=$((i + 1))
    done
    report "first backup, $containers container(s)" first.ours first.restic
    report "unchanged second run, $containers" second.ours second.restic
    report "100 files changed, $containers" changed.ours changed.restic
done
echo "machine load after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"

if command -v strace > /dev/null; then
    new_store 1
    strace -f -c -o strace.txt "$tool" vault backup B --container "$work/store/d0/CofferetteContainer" \
        --login bench --password-file "$work/password" > /dev/null
    awk -v n="$files" '$NF ~ /^(fsync|fdatasync|syncfs)$/ { s += $4 } END { printf "flush calls per backed-up file: %.3f (%d calls, %d files)\n", s / n, s, n }' strace.txt
    # Every call per backed-up file, one and three containers, beside restic's.
    per_file() {
        awk -v n="$files" -v who="$2" 'NR > 2 && $1 !~ /^-/ && $NF != "total" {
            c = ($4 ~ /^[0-9]+$/) ? $4 : $3; s += c; printf "  %-8s %-16s %7.2f per file\n", who, $NF, c / n }
            END { printf "  %-8s %-16s %7.2f per file\n", who, "(all)", s / n }' "$1"
    }
    per_file strace.txt "ours/1"
    new_store 3
    strace -f -c -o strace3.txt "$tool" vault backup B $opts > /dev/null
    per_file strace3.txt "ours/3"
    new_repo
    strace -f -c -o strace-restic.txt restic backup -q --repo restic tree > /dev/null
    per_file strace-restic.txt "restic"
    : > start.ours
    i=0
    while [ $i -lt "$runs" ]; do
        time_of start.ours "$tool" vault ls / $opts
        i=$((i + 1))
    done
    strace -f -c -o start.txt "$tool" vault ls / --container "$work/store/d0/CofferetteContainer" \
        --login bench --password-file "$work/password" > /dev/null
    echo "engine start + login + ls on $files packs: $(median start.ours 1) s, getdents64 $(awk '$NF == "getdents64" { print $4 }' start.txt)"
fi
