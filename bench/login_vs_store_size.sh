#!/bin/sh
# The engine start with a login on stores of growing size: `cofferette-tool vault ls /`
# (start-up's store-file check, engine start, login, the client's catalog, the listing, the
# stop) after a clean stop, on stores of SIZES packs each made once by a first backup of as
# many small files. Prints per size the median wall and CPU time of RUNS runs, the runs
# taking turns over the sizes (so a change in the machine's load falls on every size), the
# getdents64 calls of one run (they do not grow with the store) and the ratio to the
# smallest store (1 is flat). REF_BUILD_DIR, when given, is timed in the same turns on the
# same stores (an older build: "before" and "now" side by side).
# Usage: bench/login_vs_store_size.sh BUILD_DIR [WORK_DIR] [RUNS] [SIZES] [REF_BUILD_DIR]
#   (Release builds; WORK_DIR kept between calls: a store already made is used again)
set -eu
build=${1:?usage: $0 BUILD_DIR [WORK_DIR] [RUNS] [SIZES] [REF_BUILD_DIR]}
work=${2:-/tmp/cofferette-login-bench}
runs=${3:-3}
sizes=${4:-1000 5000 10000 20000}
tool=$(cd "$build" && pwd)/tools/cofferette-tool
here=$(cd "$(dirname "$0")" && pwd)
ref=""
[ -n "${5:-}" ] && ref=$(cd "$5" && pwd)/tools/cofferette-tool
mkdir -p "$work"
cd "$work"
# shellcheck source=bench/common.sh
. "$here/common.sh"
bench_password_file

# use N: the environment of the store of N packs.
use() {
    export COFFERETTE_TMP_DIR="$work/s$1/tmp" COFFERETTE_CONFIG_DIR="$work/s$1/config"
    opts="--container $work/s$1/store/CofferetteContainer --login bench --password-file $work/password"
}
# make_store N: a store of N packs (one per file, in folders of 100), made once.
make_store() {
    [ -f "s$1/made" ] && return 0
    rm -rf "s$1"
    mkdir -p -m 0700 "s$1/tmp" "s$1/config"
    python3 - "$1" "s$1/tree" <<'PY'
import os, random, sys
n = int(sys.argv[1]); random.seed(7)
for i in range(n):
    d = "%s/d%03d" % (sys.argv[2], i // 100)
    os.makedirs(d, exist_ok=True)
    with open("%s/f%05d.txt" % (d, i), "wb") as f:
        f.write(os.urandom(random.randint(64, 512)))
PY
    use "$1"
    "$tool" vault create --container "$work/s$1/store" --login bench --password-file password > /dev/null
    # shellcheck disable=SC2086
    "$tool" vault defs add B "$work/s$1/tree" $opts > /dev/null
    # shellcheck disable=SC2086
    "$tool" vault backup B $opts > /dev/null
    rm -rf "s$1/tree"
    touch "s$1/made"
}
# time_of OUTFILE TOOL: appends "wall_ms cpu_ms" of one start + login + ls (CPU from perf's
# task clock when perf is there: the tick-based process times are coarse on a busy machine).
time_of() {
    # shellcheck disable=SC2086
    python3 - "$1" "$2" $opts <<'PY'
import os, shutil, subprocess, sys, tempfile, time
out, cmd = sys.argv[1], [sys.argv[2], "vault", "ls", "/"] + sys.argv[3:]
counts = tempfile.NamedTemporaryFile(delete=False).name
perf = shutil.which("perf")
run = ([perf, "stat", "-x,", "-e", "task-clock", "-o", counts, "--"] if perf else []) + cmd
t = time.perf_counter()
r = subprocess.run(run, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
wall = (time.perf_counter() - t) * 1000
if r.returncode:
    sys.exit("failed: " + " ".join(cmd))
cpu = None
if perf:
    for line in open(counts):
        fields = line.split(",")
        if len(fields) > 2 and fields[2].startswith("task-clock"):
            cpu = float(fields[0])
os.unlink(counts)
if cpu is None:
    c = os.times()
    cpu = (c.children_user + c.children_system) * 1000
with open(out, "a") as f:
    f.write("%.1f %.1f\n" % (wall, cpu))
PY
}
median() {
    sort -n "$1" | awk -v col="$2" '{ v[NR] = $col } END { print v[int((NR + 1) / 2)] }'
}

echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
for n in $sizes; do make_store "$n"; done
for n in $sizes; do : > "now.$n"; : > "ref.$n"; done
i=0
while [ $i -lt "$runs" ]; do
    for n in $sizes; do
        use "$n"
        time_of "now.$n" "$tool"
        [ -n "$ref" ] && time_of "ref.$n" "$ref"
    done
    i=$((i + 1))
done
first=""
for n in $sizes; do
    use "$n"
    dents=""
    if command -v strace > /dev/null; then
        # shellcheck disable=SC2086
        strace -f -c -o "strace.$n" "$tool" vault ls / $opts > /dev/null
        dents=$(awk '$NF == "getdents64" { print $4 }' "strace.$n")
    fi
    w=$(median "now.$n" 1)
    [ -z "$first" ] && first=$w
    line=$(awk -v n="$n" -v w="$w" -v c="$(median "now.$n" 2)" -v f="$first" -v d="${dents:-?}" 'BEGIN {
        printf "%6d packs: %7.1f ms (cpu %7.1f)  x%.2f of the smallest  getdents64 %s", n, w, c, w / f, d }')
    if [ -n "$ref" ]; then
        line="$line  | ref $(median "ref.$n" 1) ms (cpu $(median "ref.$n" 2))"
    fi
    echo "$line"
done
echo "machine load after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
