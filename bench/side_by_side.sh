#!/bin/sh
# Every row of the speed table at once, ours next to the reference tools in the same run:
# restore and first backups of 10,000 small files (1-8 KB, half text slices, half random
# bytes) next to restic; start + login + `vault ls /` and putting one small file at 1k, 5k
# and 20k packs; the desktop's start to its filled main window; the engine ping; extraction
# peak memory and pack creation of the mixed tree (mixed_tree.py) next to 7zz. Ours and the
# reference take turns run by run (a change in the machine's load falls on both), medians of
# RUNS runs, the load average printed before and after each section, and the table printed
# at the end: path, ours, reference, ratio, goal. The login, pack and extraction rows come
# from login_vs_store_size.sh and pack_vs_7zip.sh, run from here on the same work folder.
# Usage: bench/side_by_side.sh BUILD_DIR [WORK_DIR] [RUNS]
#   ROWS="backup restore3 nocompress login put desktop packs get" (the default: all) picks
#   sections; "backup" is the first backup and the restore with one container. LOGIN_WORK:
#   where the stores of the login rows are kept (default WORK_DIR/login).
#   (a Release build with the benchmarks: cofferette-tool, cofferette-bench and, when Qt is
#   built, cofferette-startup-bench; restic and 7zz are installed when missing)
set -eu
build=${1:?usage: $0 BUILD_DIR [WORK_DIR] [RUNS]}
work=${2:-/tmp/cofferette-side-by-side}
runs=${3:-3}
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$build" && pwd)
tool=$build/tools/cofferette-tool

if ! command -v restic > /dev/null || ! command -v 7zz > /dev/null; then
    "$here/../scripts/setup" || true
    if [ "$(id -u)" -eq 0 ] && { ! command -v restic > /dev/null || ! command -v 7zz > /dev/null; }; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends restic 7zip
    fi
fi
command -v restic > /dev/null || { echo "restic is not installed" >&2; exit 1; }
command -v 7zz > /dev/null || { echo "7zz is not installed (Debian package 7zip)" >&2; exit 1; }

# shellcheck source=bench/common.sh
. "$here/common.sh"
bench_work_folder "$work"
bench_restic_env "$work"
: > table

# The stores of the login rows, made once and kept (LOGIN_WORK: an existing folder of them,
# named by its real path: the temporary folders below it are refused through a link).
login_work=${LOGIN_WORK:-$work/login}
rows=${ROWS:-backup restore3 nocompress login put desktop packs get}
want() { case " $rows " in *" $1 "*) return 0 ;; esac; return 1; }
load() { echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"; }
echo "machine: $(nproc) cores; $(load)"

# measure OUT CMD: appends "wall_s cpu_s peak_kb" of one run of the shell command.
measure() {
    out=$1
    shift
    /usr/bin/time -f '%e %U %S %M' -o one sh -c "$*" > /dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' one >> "$out"
}
median() {
    sort -n -k"$2","$2" "$1" | awk -v col="$2" '{ v[NR] = $col } END { print v[int((NR + 1) / 2)] }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
# table_row PATH OURS REFERENCE RATIO GOAL: one line of the final table.
table_row() { printf '| %s | %s | %s | %s | %s |\n' "$1" "$2" "$3" "$4" "$5" >> table; }

# ---- 10,000 small files, next to restic ----------------------------------------------
[ -d tree ] || python3 "$here/small_files_tree.py" 10000 tree
opts="--container $work/store/d0/CofferetteContainer --login bench --password-file $work/password"
# new_store N [COMPRESS]: a store of N containers with the backup definition B of the tree.
new_store() {
    rm -rf store config/*
    set -- "$1" "${2:-}"
    args=""
    c=0
    while [ $c -lt "$1" ]; do
        args="$args --container $work/store/d$c"
        c=$((c + 1))
    done
    # shellcheck disable=SC2086
    "$tool" vault create $args --login bench --password-file "$work/password" > /dev/null
    copt=""
    [ -n "$2" ] && copt="--compress $2"
    # shellcheck disable=SC2086
    "$tool" vault defs add B "$work/tree" $copt $opts > /dev/null
}
# new_repo [restic init options]
new_repo() {
    rm -rf restic restic-cache
    restic init -q --repo restic "$@" > /dev/null
}

# backup_row NAME CONTAINERS COMPRESS RESTIC_OPTS GOAL [restore]: first backups taking turns;
# with "restore", each run then restores the whole backup (ours, then restic's) into place
# of the tree, which is moved aside meanwhile.
backup_row() {
    name=$1 containers=$2 compress=$3 ropts=$4 goal=$5 restore=${6:-}
    : > b.ours; : > b.ref; : > r.ours; : > r.ref
    i=0
    while [ $i -lt "$runs" ]; do
        new_store "$containers" "$compress"
        if [ -n "$ropts" ]; then new_repo --repository-version 2; else new_repo; fi
        measure b.ours "'$tool' vault backup B $opts"
        measure b.ref "restic backup -q --repo restic $ropts tree"
        if [ -n "$restore" ]; then
            mv tree tree.keep
            measure r.ours "'$tool' vault restore B $opts"
            [ $i -eq 0 ] && { diff -r tree.keep tree > /dev/null || { echo "restored tree differs" >&2; exit 1; }; }
            rm -rf tree restored
            measure r.ref "restic restore -q --repo restic latest --target restored"
            rm -rf restored
            mv tree.keep tree
        fi
        i=$((i + 1))
    done
    ow=$(median b.ours 1); rw=$(median b.ref 1)
    printf '%-40s ours %7.2f s (cpu %6.2f)  restic %7.2f s (cpu %6.2f)  ratio %s\n' "$name" "$ow" \
        "$(median b.ours 2)" "$rw" "$(median b.ref 2)" "$(ratio "$ow" "$rw")"
    table_row "$name" "$ow s" "restic backup $rw s" "$(ratio "$ow" "$rw")×" "$goal"
    if [ -n "$restore" ]; then
        ow=$(median r.ours 1); rw=$(median r.ref 1)
        printf '%-40s ours %7.2f s (cpu %6.2f)  restic %7.2f s (cpu %6.2f)  ratio %s\n' \
            "restore of the whole backup, $containers container" "$ow" "$(median r.ours 2)" "$rw" \
            "$(median r.ref 2)" "$(ratio "$ow" "$rw")"
        table_row "restore of the whole 10,000-file backup, 1 container" "$ow s" "restic restore $rw s" \
            "$(ratio "$ow" "$rw")×" "≤ 1.2×"
    fi
}

echo "== 10,000 small files, next to restic; $(load)"
want backup && backup_row "first backup, 1 container" 1 "" "" "≤ 2×" restore
want restore3 && backup_row "first backup, 3 containers" 3 "" "" "≤ 2.5×"
want nocompress && backup_row "first backup with compression off" 1 0 "--compression off" "≤ 1.3×"

# ---- login and put, by the coffer's size -------------------------------------------------
if want login; then
echo "== start + login + ls, by the store's size; $(load)"
sizes="1000 5000 20000"
sh "$here/login_vs_store_size.sh" "$build" "$login_work" "$runs" "$sizes" | tee login.out
login_ms() { awk -v n="$1" '$1 == n && $2 == "packs:" { print $3 }' login.out; }
table_row "start + login + \`vault ls /\`, 1k / 5k / 20k packs" \
    "$(login_ms 1000) / $(login_ms 5000) / $(login_ms 20000) ms" "—" \
    "20k: $(ratio "$(login_ms 20000)" "$(login_ms 1000)")× the 1k figure" "20k ≤ 2× the 1k figure"
fi

if want put; then
echo "== put one small file, by the store's size; $(load)"
head -c 4096 /dev/urandom > one.dat
i=0
for n in 1000 20000; do : > "put.$n"; done
while [ $i -lt "$runs" ]; do
    for n in 1000 20000; do
        s="$login_work/s$n"
        cp one.dat "put-$i-$$.dat"
        measure "put.$n" "COFFERETTE_TMP_DIR='$s/tmp' COFFERETTE_CONFIG_DIR='$s/config' '$tool' vault put \
            '$work/put-$i-$$.dat' --container '$s/store/CofferetteContainer' --login bench \
            --password-file '$login_work/password'"
        rm -f "put-$i-$$.dat"
    done
    i=$((i + 1))
done
p1=$(median put.1000 1); p20=$(median put.20000 1)
ms() { awk -v s="$1" 'BEGIN { printf "%.0f", s * 1000 }'; }
echo "put one small file: 1k $(ms "$p1") ms, 20k $(ms "$p20") ms, ratio $(ratio "$p20" "$p1")"
table_row "put one small file into a 1k / 20k-pack coffer" "$(ms "$p1") / $(ms "$p20") ms" "—" \
    "20k: $(ratio "$p20" "$p1")× the 1k figure" "20k ≤ 2× the 1k figure"
fi

# ---- the desktop and the engine ping -------------------------------------------------------
if want desktop; then
echo "== desktop start to the filled main window; engine ping; $(load)"
# gbench_median JSON NAME FIELD: the median of a benchmark's repetitions.
gbench_median() {
    python3 - "$@" << 'PY'
import json, sys
try:
    doc = json.load(open(sys.argv[1]))
except Exception:
    sys.exit(0)
for b in doc["benchmarks"]:
    if b.get("aggregate_name") == "median" and b["run_name"].startswith(sys.argv[2]):
        print("%.1f" % b[sys.argv[3]])
        break
PY
}
if [ -x "$build/bench/cofferette-startup-bench" ]; then
    "$build/bench/cofferette-startup-bench" --benchmark_repetitions="$runs" \
        --benchmark_report_aggregates_only=true --benchmark_out=startup.json --benchmark_out_format=json \
        > /dev/null 2>&1 || true
    d1=$(gbench_median startup.json BM_StartupToMainWindow/1000 real_time)
    d20=$(gbench_median startup.json BM_StartupToMainWindow/20000 real_time)
    m20=$(gbench_median startup.json BM_StartupToMainWindow/20000 peak_mib)
    echo "desktop start to the filled main window: 1k $d1 ms, 20k $d20 ms, peak $m20 MiB at 20k"
    table_row "desktop: login to the filled main window, 1k / 20k packs" "$d1 / $d20 ms; $m20 MiB at 20k" \
        "—" "" "20k ≤ 150 ms, ≤ 50 MiB"
else
    echo "no cofferette-startup-bench in $build (Qt not built): desktop row left out"
fi
"$build/bench/cofferette-bench" --benchmark_filter=BM_PingRoundTrip --benchmark_repetitions="$runs" \
    --benchmark_report_aggregates_only=true --benchmark_out=ping.json --benchmark_out_format=json \
    > /dev/null 2>&1 || true
ping_us=$(gbench_median ping.json BM_PingRoundTrip real_time)
echo "engine ping round trip: ${ping_us:-?} us"
table_row "engine ping round trip" "${ping_us:-?} µs" "—" "" "≤ 20 µs"
fi

# ---- the mixed tree and extraction memory, next to 7zz --------------------------------------
echo "== packs and extraction next to 7zz; $(load)"
touch packs.out
want packs && HALF_RANDOM=1 ONLY=pack sh "$here/pack_vs_7zip.sh" "$build" "$work/packs" "$runs" | tee packs.out
pf() { awk -v name="$1" -v f="$2" 'index($0, name " ") == 1 { sub("^" name " +", ""); split($0, a, /[ ,()]+/); print a[f] }' packs.out; }
# After the name, split at blanks, commas and brackets: ours W s cpu C s K KB 7zz W s cpu C s K KB
pw() { pf "$1" 2; }
pk() { pf "$1" 7; }
zw() { pf "$1" 10; }
zk() { pf "$1" 15; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

if want get; then
echo "== vault get of the mixed tree next to 7zz x: peak memory; $(load)"
[ -d packs/mixed ] || python3 "$here/mixed_tree.py" packs/mixed
rm -rf store config/*
"$tool" vault create --container "$work/store/d0" --login bench --password-file "$work/password" > /dev/null
"$tool" vault put "$work/packs/mixed" $opts > /dev/null
pwd_key=$(head -n1 packs/key)
[ -f mixed.zip ] || (cd packs/mixed && 7zz a -tzip -mm=PPMd -mo=16 -mmem=20m -mem=AES256 -p"$pwd_key" "$work/mixed.zip" . > /dev/null)
: > g.ours; : > g.ref
i=0
while [ $i -lt "$runs" ]; do
    rm -rf got; mkdir got
    measure g.ours "'$tool' vault get /mixed '$work/got' $opts"
    rm -rf got zgot
    measure g.ref "7zz x -p'$pwd_key' -o'$work/zgot' '$work/mixed.zip'"
    rm -rf zgot
    i=$((i + 1))
done
go=$(median g.ours 3); gr=$(median g.ref 3)
echo "vault get mixed: ours $(mib "$go") MiB (wall $(median g.ours 1) s), 7zz x $(mib "$gr") MiB (wall $(median g.ref 1) s)"
table_row "extraction peak memory, small files / mixed tree / vault get mixed" \
    "$(mib "$(pk 'pack extract small')") / $(mib "$(pk 'pack extract mixed')") / $(mib "$go") MiB" \
    "7zz $(mib "$(zk 'pack extract small')") / $(mib "$(zk 'pack extract mixed')") / $(mib "$gr")" \
    "$(ratio "$(pk 'pack extract small')" "$(zk 'pack extract small')") / $(ratio "$(pk 'pack extract mixed')" "$(zk 'pack extract mixed')") / $(ratio "$go" "$gr")×" \
    "≤ 1.5×"
table_row "pack create, mixed tree" "$(pw 'pack create mixed') s" "7zz $(zw 'pack create mixed') s" \
    "$(ratio "$(pw 'pack create mixed')" "$(zw 'pack create mixed')")×" "≤ 1.0×"
fi


echo
echo "$(load) after the runs; medians of $runs"
echo "| path | ours | reference | ratio now | goal |"
echo "|---|---|---|---|---|"
cat table
