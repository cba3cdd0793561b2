#!/bin/sh
# System calls per file of a first backup: `cofferette-tool vault backup` of FILES small files
# (1-8 KB, half text slices, half random bytes, as side_by_side.sh makes them) into a store of
# CONTAINERS containers, next to `restic backup` of the same tree, from `strace -f -c` of one
# run each: the calls per file by name (those that come to at least 0.05 per file) and the total.
# Usage: bench/backup_syscalls.sh BUILD_DIR [WORK_DIR] [FILES] [CONTAINERS]   (a Release build)
set -eu
build=${1:?usage: $0 BUILD_DIR [WORK_DIR] [FILES] [CONTAINERS]}
work=${2:-/tmp/cofferette-backup-syscalls}
files=${3:-10000}
containers=${4:-1}
tool=$(cd "$build" && pwd)/tools/cofferette-tool
here=$(cd "$(dirname "$0")" && pwd)
command -v strace > /dev/null || { echo "strace is not installed" >&2; exit 1; }
# shellcheck source=bench/common.sh
. "$here/common.sh"
bench_work_folder "$work"
bench_restic_env "$work"

[ -d tree ] || python3 "$here/small_files_tree.py" "$files" tree

rm -rf store config/*
args=""
c=0
while [ $c -lt "$containers" ]; do
    args="$args --container $work/store/d$c"
    c=$((c + 1))
done
# shellcheck disable=SC2086
"$tool" vault create $args --login bench --password-file "$work/password" > /dev/null
opts="--container $work/store/d0/CofferetteContainer --login bench --password-file $work/password"
# shellcheck disable=SC2086
"$tool" vault defs add B "$work/tree" $opts > /dev/null

# strace -c lines: % time, seconds, usecs/call, calls, [errors,] name: the count is field 4.
per_file() {
    awk -v n="$files" -v who="$1" '
        $NF == "total" { total = $4 }
        NF >= 5 && $NF != "total" && $NF != "syscall" && $4 ~ /^[0-9]+$/ {
            if ($4 / n >= 0.05) printf "  %-6s %-18s %6.2f per file\n", who, $NF, $4 / n }
        END { printf "  %-6s %-18s %6.2f per file\n", who, "all calls", total / n }' "$2"
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
# shellcheck disable=SC2086
strace -f -c -o ours.strace "$tool" vault backup B $opts > /dev/null
sort -k4 -n -r ours.strace > ours.sorted
echo "vault backup of $files files, $containers container(s):"
per_file ours ours.sorted

if command -v restic > /dev/null; then
    rm -rf restic restic-cache
    restic init -q --repo restic > /dev/null
    strace -f -c -o restic.strace restic backup -q --repo restic tree > /dev/null
    sort -k4 -n -r restic.strace > restic.sorted
    echo "restic backup of the same tree:"
    per_file restic restic.sorted
fi
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
