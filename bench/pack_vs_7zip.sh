#!/bin/sh
# Pack building and extraction, and the ppmd tool, next to 7-Zip in the same run, as whole
# processes: wall time (median of RUNS runs), CPU time and peak memory, and the ratios
# ours / 7zz (below 1: we are faster). Corpora are made once in WORK from files of this
# machine: 10,000 text files of 1-8 KB, a mixed tree of about 200 MB (headers, documents,
# shared libraries), and 20 MB each of text, shared libraries and already-compressed data.
# Usage: bench/pack_vs_7zip.sh BUILD_DIR [WORK_DIR] [RUNS]   (a Release build)
# HALF_RANDOM=1 makes every other small file random bytes (when WORK_DIR has no corpus yet).
# ONLY=pack or ONLY=ppmd runs one half; ONLY=extract times extraction alone (the packs and
# zips made first if missing): all threads and one thread each, and 7zz followed by a flush
# of its files' file system, since our extraction flushes its files before it reports success.
# Ours and 7zz take turns run by run, so that a change in the machine's other load falls on
# both; that load still shows in wall times, and the CPU times are steadier.
set -eu
build=${1:?usage: $0 BUILD_DIR [WORK_DIR] [RUNS]}
work=${2:-/tmp/cofferette-pack-bench}
runs=${3:-3}
tool=$(cd "$build" && pwd)/tools/cofferette-tool
here=$(cd "$(dirname "$0")" && pwd)
command -v 7zz > /dev/null || { echo "7zz is not installed (Debian package 7zip)" >&2; exit 1; }
mkdir -p "$work"
cd "$work"

make_corpora() {
    [ -d small ] || HALF_RANDOM=${HALF_RANDOM:-} python3 - << 'PY'
import os, random
random.seed(5)
half_random = bool(os.environ.get("HALF_RANDOM"))
text = b"".join(open(os.path.join(d, f), "rb").read() for d, _, fs in os.walk("/usr/include")
                for f in sorted(fs)[:50] if f.endswith(".h"))[:30_000_000]
for i in range(10000):
    d = "small/d%02d" % (i // 500)
    os.makedirs(d, exist_ok=True)
    n = random.randint(1024, 8192)
    at = random.randint(0, len(text) - n)
    data = os.urandom(n) if half_random and i % 2 else text[at:at + n]
    open("%s/f%05d.txt" % (d, i), "wb").write(data)
PY
    [ -d mixed ] || python3 "$here/mixed_tree.py" mixed
    # head stops reading after 20 MB, so cat ends on a broken pipe: xargs's note of that is dropped.
    [ -f text.bin ] || find /usr/include -name '*.h' -type f | sort | xargs cat 2> /dev/null | head -c 20000000 > text.bin
    [ -f binary.bin ] || find /usr/lib/x86_64-linux-gnu -maxdepth 1 -name '*.so*' -type f -size +200k | sort |
        xargs cat 2> /dev/null | head -c 20000000 > binary.bin
    [ -f packed.bin ] || find /usr/share/doc /usr/share/man -name '*.gz' -type f | sort | xargs cat 2> /dev/null |
        head -c 20000000 > packed.bin
    printf 'bench pass phrase\n' > key
    for c in small mixed; do
        printf '<filelist><compress>1</compress><title>%s</title><owner>bench</owner><file><fullfilename>%s</fullfilename></file></filelist>' \
            "$c" "$work/$c" > "$c.filelist"
    done
}

# Runs a command RUNS times (PREP before each) and prints "wall cpu peak_kb" medians.
# With MEASURE_RUNS set, that many times instead.
measure() {
    prep=$1
    shift
    : > times
    i=0
    while [ $i -lt "${MEASURE_RUNS:-$runs}" ]; do
        sh -c "$prep"
        /usr/bin/time -f '%e %U %S %M' -o one sh -c "$*" > /dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
        awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' one >> times
        i=$((i + 1))
    done
    medians times
}

# The medians of a file of "wall cpu peak_kb" lines.
medians() {
    for col in 1 2 3; do
        cut -d' ' -f$col "$1" | sort -n | awk '{ v[NR] = $1 } END { printf "%s ", v[int((NR + 1) / 2)] }'
    done
}

# Runs ours and 7zz RUNS times each, taking turns, so that a change in the machine's load
# falls on both, and prints their row. Arguments: name, our prep and command, 7zz's.
pair() {
    : > times.ours
    : > times.theirs
    i=0
    while [ $i -lt "$runs" ]; do
        for side in ours theirs; do
            if [ $side = ours ]; then prep=$2 cmd=$3; else prep=$4 cmd=$5; fi
            sh -c "$prep"
            /usr/bin/time -f '%e %U %S %M' -o one sh -c "$cmd" > /dev/null 2>&1 || { echo "failed: $cmd" >&2; exit 1; }
            awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' one >> times.$side
        done
        i=$((i + 1))
    done
    row "$1" "$(medians times.ours)" "$(medians times.theirs)"
}

row() {
    name=$1 ours=$2 theirs=$3
    set -- $ours
    ow=$1 oc=$2 om=$3
    set -- $theirs
    printf '%-28s ours %7.2f s (cpu %7.2f s, %7d KB)  7zz %7.2f s (cpu %7.2f s, %7d KB)  wall ratio %.2f  memory ratio %.2f\n' \
        "$name" "$ow" "$oc" "$om" "$1" "$2" "$3" "$(echo "$ow $1" | awk '{ printf "%.3f", $1 / $2 }')" \
        "$(echo "$om $3" | awk '{ printf "%.3f", $1 / $2 }')"
}

make_corpora
pw=$(head -n1 key)
[ "${ONLY:-pack}" = pack ] && for c in small mixed; do
    pair "pack create $c" "rm -f $c.pck" "'$tool' pack create $c.filelist $c.pck --key-file key" \
        "rm -f $c.zip" "cd '$work/$c' && 7zz a -tzip -mm=PPMd -mo=16 -mmem=20m -mem=AES256 -p'$pw' ../$c.zip ."
    # One thread each, for comparison with earlier figures: one run.
    ours=$(MEASURE_RUNS=1 measure "rm -f $c.pck" "COFFERETTE_CODEC_WORKERS=1 '$tool' pack create $c.filelist $c.pck --key-file key")
    theirs=$(MEASURE_RUNS=1 measure "rm -f $c.zip" "cd '$work/$c' && 7zz a -tzip -mm=PPMd -mo=16 -mmem=20m -mem=AES256 -mmt=1 -p'$pw' ../$c.zip .")
    row "pack create $c, 1 thread" "$ours" "$theirs"
    pair "pack extract $c" "rm -rf out.$c" "'$tool' pack extract $c.pck out.$c --key-file key" \
        "rm -rf zout.$c" "7zz x -p'$pw' -ozout.$c $c.zip"
done
[ "${ONLY:-}" = extract ] && for c in small mixed; do
    [ -f $c.pck ] || "$tool" pack create $c.filelist $c.pck --key-file key > /dev/null
    [ -f $c.zip ] || (cd "$work/$c" && 7zz a -tzip -mm=PPMd -mo=16 -mmem=20m -mem=AES256 -p"$pw" ../$c.zip . > /dev/null)
    pair "pack extract $c" "rm -rf out.$c" "'$tool' pack extract $c.pck out.$c --key-file key" \
        "rm -rf zout.$c" "7zz x -p'$pw' -ozout.$c $c.zip"
    pair "pack extract $c, 7zz + sync" "rm -rf out.$c; sync" "'$tool' pack extract $c.pck out.$c --key-file key" \
        "rm -rf zout.$c; sync" "7zz x -p'$pw' -ozout.$c $c.zip && sync -f zout.$c"
    pair "pack extract $c, 1 thread" "rm -rf out.$c" \
        "COFFERETTE_CODEC_WORKERS=1 '$tool' pack extract $c.pck out.$c --key-file key" \
        "rm -rf zout.$c" "7zz x -mmt=1 -p'$pw' -ozout.$c $c.zip"
    # Peak memory stays within the workers' shared budget whatever their number.
    for w in 2 4; do
        pair "pack extract $c, $w threads" "rm -rf out.$c" \
            "COFFERETTE_CODEC_WORKERS=$w '$tool' pack extract $c.pck out.$c --key-file key" \
            "rm -rf zout.$c" "7zz x -p'$pw' -ozout.$c $c.zip"
    done
    diff -r out.$c/$c zout.$c > /dev/null || { echo "extracted trees of $c differ" >&2; exit 1; }
done
[ "${ONLY:-ppmd}" = ppmd ] && for f in text binary packed; do
    pair "ppmd encode $f" "rm -f $f.ppmd" "'$tool' ppmd encode $f.bin $f.ppmd --published" \
        "rm -f $f.zip" "7zz a -tzip -mm=PPMd -mo=16 -mmem=20m $f.zip $f.bin"
    pair "ppmd decode $f" "" "'$tool' ppmd decode $f.ppmd $f.out --published" "" "7zz e -so $f.zip > $f.out7"
    cmp -s $f.out $f.bin || { echo "ppmd round trip of $f differs" >&2; exit 1; }
done
:
