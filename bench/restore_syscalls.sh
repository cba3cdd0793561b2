#!/bin/sh
# System calls per restored file: `cofferette-tool vault restore` of FILES small files (1-8 KB,
# half text slices, half random bytes, as side_by_side.sh makes them) next to `restic restore`
# of the same tree, from `strace -f -c` of one run each: the calls per file by name (those
# that come to at least 0.05 per file) and the total. Then the peak memory of each run.
# Usage: bench/restore_syscalls.sh BUILD_DIR [WORK_DIR] [FILES]   (a Release build)
set -eu
build=${1:?usage: $0 BUILD_DIR [WORK_DIR] [FILES]}
work=${2:-/tmp/cofferette-restore-syscalls}
files=${3:-10000}
tool=$(cd "$build" && pwd)/tools/cofferette-tool
here=$(cd "$(dirname "$0")" && pwd)
command -v strace > /dev/null || { echo "strace is not installed" >&2; exit 1; }
# shellcheck source=bench/common.sh
. "$here/common.sh"
bench_work_folder "$work"
bench_restic_env "$work"

[ -d tree ] || python3 "$here/small_files_tree.py" "$files" tree

opts="--container $work/store/d0/CofferetteContainer --login bench --password-file $work/password"
rm -rf store config/*
"$tool" vault create --container "$work/store/d0" --login bench --password-file "$work/password" > /dev/null
# shellcheck disable=SC2086
"$tool" vault defs add B "$work/tree" $opts > /dev/null
# shellcheck disable=SC2086
"$tool" vault backup B $opts > /dev/null

# strace -c lines: % time, seconds, usecs/call, calls, [errors,] name: the count is field 4.
per_file() {
    awk -v n="$files" -v who="$1" '
        $NF == "total" { total = $4 }
        NF >= 5 && $NF != "total" && $NF != "syscall" && $4 ~ /^[0-9]+$/ {
            if ($4 / n >= 0.05) printf "  %-6s %-18s %6.2f per file\n", who, $NF, $4 / n }
        END { printf "  %-6s %-18s %6.2f per file\n", who, "all calls", total / n }' "$2"
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
mv tree tree.keep
# shellcheck disable=SC2086
/usr/bin/time -f '%e %M' -o ours.time strace -f -c -o ours.strace "$tool" vault restore B $opts > /dev/null
diff -r tree.keep tree > /dev/null || { echo "the restored tree differs" >&2; exit 1; }
rm -rf tree
mv tree.keep tree
sort -k4 -n -r ours.strace | sed -n '1,200p' > ours.sorted
echo "vault restore of $files files:"
per_file ours ours.sorted
echo "  (peak memory $(cut -d' ' -f2 ours.time) KB under strace)"

if command -v restic > /dev/null; then
    rm -rf restic restic-cache restored
    restic init -q --repo restic > /dev/null
    restic backup -q --repo restic tree > /dev/null
    /usr/bin/time -f '%e %M' -o restic.time strace -f -c -o restic.strace \
        restic restore -q --repo restic latest --target restored > /dev/null
    rm -rf restored
    sort -k4 -n -r restic.strace > restic.sorted
    echo "restic restore of the same tree:"
    per_file restic restic.sorted
fi
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
