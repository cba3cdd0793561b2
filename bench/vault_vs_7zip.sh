#!/bin/sh
# `cofferette-tool vault put` of a folder tree of about 200 MB as one pack and `vault get`
# of it back, next to `7zz a -tzip -mm=PPMd -mem=AES256` and `7zz x` of the same tree, as
# whole processes taking turns (so a change in the machine's load falls on both): wall
# time (median of RUNS runs), MB/s of the tree and the ratio ours / 7zz (below 1: we are
# faster), and the peak memory (median) with its ratio. Ours includes what 7zz does not do: the engine start and login, the store writes
# into every container with their fsync, and the catalog update. The split of one put and
# one get into their steps (--timings: list files, pack build, envelope, request file, store
# writes or reads, response, catalog update, extraction) follows, so the slowest step is
# measured. CONTAINERS (default "1 3") are the store sizes tried.
# Usage: bench/vault_vs_7zip.sh BUILD_DIR [WORK_DIR] [RUNS]   (a Release build)
set -eu
build=${1:?usage: $0 BUILD_DIR [WORK_DIR] [RUNS]}
work=${2:-/tmp/cofferette-vault-bench}
runs=${3:-3}
tool=$(cd "$build" && pwd)/tools/cofferette-tool
here=$(cd "$(dirname "$0")" && pwd)
command -v 7zz > /dev/null || { echo "7zz is not installed (Debian package 7zip)" >&2; exit 1; }
# The tool's settings, temporary files and trace stay in the work folder.
# shellcheck source=bench/common.sh
. "$here/common.sh"
bench_work_folder "$work"

# The mixed tree shared with pack_vs_7zip.sh (mixed_tree.py).
[ -d mixed ] || python3 "$here/mixed_tree.py" mixed
# Empty folders do not travel in a pack; they would only make diff -r differ.
find mixed -type d -empty -delete
megabytes=$(du -sb mixed | awk '{ printf "%.1f", $1 / 1048576 }')
pw=$(head -n1 password)

vault() {
    "$tool" vault "$@" --login bench --password-file "$work/password"
}

# A new store of n containers under store/.
new_store() {
    n_containers=$1
    rm -rf store
    mkdir store
    set --
    i=0
    while [ $i -lt "$n_containers" ]; do
        set -- "$@" --container "$work/store/d$i"
        i=$((i + 1))
    done
    vault create "$@" > /dev/null
}

# Runs ours and 7zz RUNS times each, taking turns; prints the medians
# "ours theirs ours_kb theirs_kb" (seconds, then peak resident kilobytes).
pair() {
    : > times.ours
    : > times.theirs
    i=0
    while [ $i -lt "$runs" ]; do
        for side in ours theirs; do
            if [ $side = ours ]; then prep=$1 cmd=$2; else prep=$3 cmd=$4; fi
            sh -c "$prep"
            /usr/bin/time -f '%e %M' -o one sh -c "$cmd" > /dev/null 2>&1 || { echo "failed: $cmd" >&2; exit 1; }
            cat one >> times.$side
        done
        i=$((i + 1))
    done
    echo "$(median times.ours 1) $(median times.theirs 1) $(median times.ours 2) $(median times.theirs 2)"
}

# The median of column COLUMN of a file.
median() {
    cut -d' ' -f"$2" "$1" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

row() {
    printf '%-32s ours %7.2f s %7.1f MB/s   7zz %7.2f s %7.1f MB/s   wall ratio %.2f   peak %d / %d KB, ratio %.2f\n' \
        "$1" "$2" "$(echo "$megabytes $2" | awk '{ printf "%.1f", $1 / $2 }')" "$3" \
        "$(echo "$megabytes $3" | awk '{ printf "%.1f", $1 / $2 }')" "$(echo "$2 $3" | awk '{ printf "%.3f", $1 / $2 }')" \
        "$4" "$5" "$(echo "$4 $5" | awk '{ printf "%.3f", $1 / $2 }')"
}

# The steps of one run from its --timings lines.
steps() {
    grep '^timing' "$1" | awk -F'\t' '{ printf "    %-16s %7.3f s\n", $2, $3 }'
}

echo "tree: $megabytes MB in $(find mixed -type f | wc -l) files"
c="$work/store/d0/CofferetteContainer"
for n in ${CONTAINERS:-1 3}; do
    # Every put starts from the same empty store of n containers (its catalog names the
    # folders under store/, so the copy goes back to the same place).
    new_store "$n"
    rm -rf store.empty
    mv store store.empty
    set -- $(pair "cd '$work' && rm -rf store && cp -a store.empty store" \
        "'$tool' vault put '$work/mixed' --container '$c' --login bench --password-file '$work/password'" \
        "rm -f '$work/mixed.zip'" "cd '$work/mixed' && 7zz a -tzip -mm=PPMd -mem=AES256 -p'$pw' ../mixed.zip .")
    row "put, $n container(s)" "$1" "$2" "$3" "$4"
    # The split of one more put, then the gets of it.
    rm -rf store && cp -a store.empty store
    vault put "$work/mixed" --container "$c" --timings > /dev/null 2> put.timings
    steps put.timings
    set -- $(pair "rm -rf '$work/out'" \
        "'$tool' vault get /mixed '$work/out' --container '$c' --login bench --password-file '$work/password'" \
        "rm -rf '$work/zout'" "7zz x -p'$pw' -o'$work/zout' '$work/mixed.zip'")
    row "get, $n container(s)" "$1" "$2" "$3" "$4"
    rm -rf out
    vault get /mixed "$work/out" --container "$c" --timings > /dev/null 2> get.timings
    steps get.timings
    diff -r mixed out/mixed > /dev/null || { echo "the tree that came back differs" >&2; exit 1; }
    diff -r mixed zout > /dev/null || { echo "7zz's tree differs" >&2; exit 1; }
done
