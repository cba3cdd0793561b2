#!/usr/bin/env bash
# A backup run killed at random points, again and again: after every kill the packs stored
# before come back whole and every pack the catalog names can be fetched (a catalog never
# names a pack that the kill lost). Then, with strace, the order of the calls of one run:
# every file renamed into place in a container was flushed before its rename (its own
# fsync, or a syncfs after it was closed), and each catalog's rename comes after a flush
# that follows the last pack rename before it.
# Then a put that a container misses, killed at each write, flush and close of the copy
# records (strace): a put reported done is never lost with the primary away.
# Usage: vault_crash_test.sh PATH_TO_COFFERETTE_TOOL [KILLS]
set -euo pipefail

tool=$1
kills=${2:-6}
work=$(mktemp -d "${TMPDIR:-/tmp}/cofferette-crash-test-XXXXXX")
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
mkdir -m 0700 "$work/tmp" "$work/config" "$work/home"
export COFFERETTE_TMP_DIR=$work/tmp COFFERETTE_CONFIG_DIR=$work/config HOME=$work/home

export PYTHONPATH="$(dirname "$0")${PYTHONPATH:+:$PYTHONPATH}"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

printf 'correcthorse7\n' >"$work/password"
chmod 600 "$work/password"
C=$work/d0/CofferetteContainer
vault() {
    "$tool" vault "$@" --container "$C" --login alice --password-file "$work/password"
}

# n small files in k folders under the tree, each naming itself.
grow_tree() {
    local tag=$1 n=$2
    for ((i = 0; i < n; i++)); do
        mkdir -p "$work/tree/$tag$((i % 4))"
        printf '%s %d %s\n' "$tag" "$i" "$(head -c 200 /dev/urandom | base64 -w0)" >"$work/tree/$tag$((i % 4))/f$i.txt"
    done
}

"$tool" vault create --container "$work/d0" --login alice --password-file "$work/password" >/dev/null
grow_tree base 24
vault defs add B "$work/tree" >/dev/null
vault backup B >/dev/null || fail "the first backup"
# What was stored before the kills, compared with what a restore gives back after each one.
cp -a "$work/tree" "$work/before"

# Restores the definition into an empty tree (the live one is kept aside) and leaves it
# in "$work/restored".
restore_aside() {
    mv "$work/tree" "$work/live"
    rm -rf "$work/restored"
    local rc=0
    vault restore B >/dev/null 2>"$work/restore.err" || rc=$?
    mv "$work/tree" "$work/restored" 2>/dev/null || mkdir "$work/restored"
    mv "$work/live" "$work/tree"
    return $rc
}

for ((k = 1; k <= kills; k++)); do
    grow_tree "k$k" 12
    printf 'changed %d\n' "$k" >>"$work/tree/base0/f0.txt"
    # The tool itself in the background, not a shell running it: $! must be the process
    # the kill stops, or the run would go on beside the checks that follow.
    "$tool" vault backup B --container "$C" --login alice --password-file "$work/password" >/dev/null 2>&1 &
    pid=$!
    # Anywhere from the engine's start to the end of the run.
    sleep "0.$((RANDOM % 10))$((RANDOM % 10))"
    sleep $((RANDOM % 2))
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true

    # The next start finds the store as the kill left it.
    vault check >/dev/null || fail "check after kill $k"
    restore_aside || fail "kill $k: a named pack cannot be restored: $(cat "$work/restore.err")"
    # Every file stored before the kills is there, whole (f0 of base0 may be its old or a newer text).
    while IFS= read -r f; do
        [ "$f" = "./base0/f0.txt" ] && continue
        cmp -s "$work/before/$f" "$work/restored/$f" || fail "kill $k: $f stored before is not whole"
    done < <(cd "$work/before" && find . -type f)
    # Nothing half-written is left beside a name after the start that followed the kill.
    if find "$C" -name '*-$' | grep -q .; then fail "kill $k: unfinished files left: $(find "$C" -name '*-$')"; fi
done

# A run to the end gives the whole tree back.
vault backup B >/dev/null || fail "the backup after the kills"
restore_aside || fail "restore after the last backup: $(cat "$work/restore.err")"
diff -r "$work/tree" "$work/restored" >/dev/null || fail "the last backup does not give the tree back"

# Restores killed at random points. The local files are older texts of the stored ones (and
# some are missing): after every kill each file is whole, its old text or the stored one,
# and a restore run to the end gives the stored tree back, with nothing left beside a file.
cp -a "$work/tree" "$work/stored"
make_stale() {
    local k=$1 n=0
    while IFS= read -r f; do
        n=$((n + 1))
        if ((n % 7 == 0)); then
            rm -f "$work/tree/$f"
        else
            printf 'stale %s %s\n' "$k" "$f" >"$work/tree/$f"
            touch -d '2001-01-01 00:00:00' "$work/tree/$f"
        fi
    done < <(cd "$work/stored" && find . -type f | sort)
}
for ((k = 1; k <= kills; k++)); do
    make_stale "$k"
    "$tool" vault restore B --container "$C" --login alice --password-file "$work/password" >/dev/null 2>&1 &
    pid=$!
    sleep "0.$((RANDOM % 10))$((RANDOM % 10))"
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    while IFS= read -r f; do
        [ -e "$work/tree/$f" ] || continue
        cmp -s "$work/stored/$f" "$work/tree/$f" && continue
        [ "$(cat "$work/tree/$f")" = "stale $k $f" ] || fail "restore kill $k: $f is neither its old nor its stored text"
    done < <(cd "$work/stored" && find . -type f)
    vault restore B >/dev/null 2>"$work/restore.err" || fail "restore after kill $k: $(cat "$work/restore.err")"
    diff -r "$work/stored" "$work/tree" >/dev/null || fail "restore after kill $k does not give the stored tree back"
done

if ! command -v strace >/dev/null || ! strace -f -o /dev/null true 2>/dev/null; then
    echo "strace cannot run here: the order of the calls is not checked"
    exit 0
fi
# Kills at the writes of the copy records, with strace stopping the run at each write, flush
# and close of a record in turn: a second store of three containers whose second cannot take
# the catalog's new copy, so the put raises the others' records. After each kill the store
# opens with its primary away and dropped, and a put reported done is there.
kill_record_writes() {
    rconfig=$work/rconfig
    R0=$work/r0/CofferetteContainer
    rvault() {
        COFFERETTE_CONFIG_DIR=$rconfig "$tool" vault "$@" --container "$R0" --login alice --password-file "$work/password"
    }
    mkdir -m 0700 "$rconfig"
    COFFERETTE_CONFIG_DIR=$rconfig "$tool" vault create --container "$work/r0" --login alice \
        --password-file "$work/password" >/dev/null
    rvault containers add "$work/r1" >/dev/null
    rvault containers add "$work/r2" >/dev/null
    printf 'one\n' >"$work/one.txt"
    printf 'two\n' >"$work/two.txt"
    rvault put "$work/one.txt" >/dev/null || fail "the put before the record kills"
    for d in r0 r1 r2 rconfig; do cp -a "$work/$d" "$work/$d.before"; done
    records=0
    for call in write fsync close; do
        for ((n = 1; ; n++)); do
            for d in r0 r1 r2 rconfig; do
                rm -rf "${work:?}/$d" "$work/$d.away"
                cp -a "$work/$d.before" "$work/$d"
            done
            blocked=$work/r1/CofferetteContainer/C/Co/Cof/Cofferette-00.cfv-\$
            mkdir -p "$blocked"
            rc=0
            # (The shell's note of the kill goes with the run's own errors.)
            {
                COFFERETTE_CONFIG_DIR=$rconfig ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
                    strace -f -qq -o /dev/null -P "$R0/copy-generation\$" \
                    -P "$work/r2/CofferetteContainer/copy-generation\$" \
                    -e trace="$call" -e inject="$call:signal=SIGKILL:when=$n" \
                    "$tool" vault put "$work/two.txt" --container "$R0" --login alice \
                    --password-file "$work/password" >/dev/null
            } 2>/dev/null || rc=$?
            rmdir "$blocked"
            mv "$work/r0" "$work/r0.away"
            listed=$(rvault ls --remove-unavailable 2>&1) || fail "record $call $n: no start without the primary: $listed"
            grep -q "	one.txt$" <<<"$listed" || fail "record $call $n: one.txt is lost: $listed"
            if ((rc == 0)); then
                grep -q "	two.txt$" <<<"$listed" || fail "record $call $n: the put reported done is lost: $listed"
                break
            fi
            ((rc == 137)) || fail "record $call $n: the put ended with $rc"
            records=$((records + 1))
            ((n < 20)) || fail "record $call: the put never ends"
        done
    done
    ((records >= 3)) || fail "the runs were killed in the records' writes only $records times"
}
if strace -qq -o /dev/null -e trace=getpid -e inject=getpid:retval=1 true 2>/dev/null; then
    kill_record_writes
else
    echo "strace cannot stop a run at a call here: the records' writes are not killed"
fi

grow_tree order 16
rm -f "$work/trace"
# The leak checker of a sanitizer build cannot run under ptrace.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" strace -f -qq -o "$work/trace" -e trace=openat,close,fsync,fdatasync,syncfs,rename,renameat,renameat2 \
    "$tool" vault backup B --container "$C" --login alice --password-file "$work/password" >/dev/null ||
    fail "the traced backup"
python3 - "$work/trace" <<'PY' || fail "the order of the calls"
import re, sys
from trace_flushes import Flushes, joined_lines
open_re = re.compile(r'^(\d+)\s+openat\([^,]+, "([^"]*)", [^)]*\)\s+= (\d+)')
rename_re = re.compile(r'^(\d+)\s+rename(?:at2?)?\((?:\d+|AT_FDCWD), "([^"]*)", (?:\d+|AT_FDCWD), "([^"]*)"')
files = Flushes()
last_pack_rename = -1
errors = []
renames = 0
for n, line in enumerate(joined_lines(sys.argv[1])):
    m = open_re.match(line)
    if m:
        pid, name, fd = m.groups()
        files.opened(pid, fd, name.rsplit('/', 1)[-1], watched=name.endswith('-$'))
        continue
    if files.follow(n, line):
        continue
    m = rename_re.match(line)
    if m:
        old, new = m.group(2), m.group(3)
        if not old.endswith('-$') or old[:-2] != new:
            continue
        renames += 1
        if not files.flushed.get(old, False):
            errors.append('line %d: %s renamed into place before it was flushed' % (n + 1, new))
        if new.endswith('.pck'):
            last_pack_rename = n
        elif new.endswith('.cfv') and last_pack_rename > files.last_syncfs:
            errors.append('line %d: the catalog %s is put in place before the packs renamed at line %d are flushed'
                          % (n + 1, new, last_pack_rename + 1))
        files.flushed.pop(old, None)
if renames < 16:
    errors.append('only %d renames into place were seen' % renames)
if errors:
    print('\n'.join(errors[:20]), file=sys.stderr)
    sys.exit(1)
PY

# The order of the calls of one restore: every file renamed into place was flushed before
# (a syncfs after its close), a flush follows the last rename, and the run flushes the disk a
# few times in all, not twice for every pack.
# The traced backup above stored more files.
rm -rf "$work/stored"
cp -a "$work/tree" "$work/stored"
make_stale order
rm -f "$work/trace"
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" strace -f -qq -o "$work/trace" -e trace=openat,linkat,close,fsync,fdatasync,syncfs,rename,renameat,renameat2 \
    "$tool" vault restore B --container "$C" --login alice --password-file "$work/password" >/dev/null ||
    fail "the traced restore"
diff -r "$work/stored" "$work/tree" >/dev/null || fail "the traced restore does not give the stored tree back"
python3 - "$work/trace" <<'PY' || fail "the order of the calls of the restore"
import re, sys
from trace_flushes import Flushes, joined_lines
temp = r'\.~\d+_\d+'
open_re = re.compile(r'^(\d+)\s+openat\([^,]+, "(' + temp + r')", [^)]*O_CREAT[^)]*\)\s+= (\d+)')
link_re = re.compile(r'^(\d+)\s+linkat\(AT_FDCWD, "/proc/self/fd/(\d+)", \d+, "(' + temp + r')"')
# The tree's files (the engine's own files are the backup check's concern).
rename_re = re.compile(r'^(\d+)\s+rename(?:at2?)?\((?:\d+|AT_FDCWD), "(' + temp + r')", (?:\d+|AT_FDCWD), "([^"]*\.txt)"')
files = Flushes()
last_rename, renames, errors = -1, 0, []
for n, line in enumerate(joined_lines(sys.argv[1])):
    m = open_re.match(line) or link_re.match(line)
    if m:
        pid, fd, name = (m.group(1), m.group(3), m.group(2)) if m.re is open_re else m.groups()
        files.opened(pid, fd, name)
        continue
    if files.follow(n, line):
        continue
    m = rename_re.match(line)
    if m:
        renames += 1
        last_rename = n
        if not files.flushed.get(m.group(2), False):
            errors.append('line %d: %s put in place before it was flushed' % (n + 1, m.group(3)))
if renames < 16:
    errors.append('only %d restored files were put in place' % renames)
if files.last_syncfs < last_rename:
    errors.append('no flush after the last rename into place (line %d)' % (last_rename + 1))
if files.syncfs_calls > 4:
    errors.append('%d flushes of the disk for one restore of %d files' % (files.syncfs_calls, renames))
if errors:
    print('\n'.join(errors[:20]), file=sys.stderr)
    sys.exit(1)
PY
echo "ok"
