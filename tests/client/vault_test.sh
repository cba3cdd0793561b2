#!/usr/bin/env bash
# The command-line vault end to end: a store in three containers, a folder tree put as one
# pack, listed, moved, fetched back (diff -r against the original) and removed, with the
# three containers holding the same files with the same bytes after every change.
# Usage: vault_test.sh PATH_TO_COFFERETTE_TOOL
set -euo pipefail

tool=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/cofferette-vault-test-XXXXXX")
trap 'rm -rf "$work"' EXIT
# Nothing of the test reaches the real home folder or temporary folder.
mkdir -m 0700 "$work/tmp" "$work/config" "$work/home"
export COFFERETTE_TMP_DIR=$work/tmp COFFERETTE_CONFIG_DIR=$work/config HOME=$work/home

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

printf 'correcthorse7\n' >"$work/password"
chmod 600 "$work/password"
vault() {
    "$tool" vault "$@" --login alice --password-file "$work/password"
}

# The three containers list the same files, and each file has the same bytes in all three.
mirrored() {
    local c0=$work/d0/CofferetteContainer
    local list0
    list0=$(cd "$c0" && find . -type f | LC_ALL=C sort)
    [ -n "$list0" ] || fail "the primary container is empty"
    for d in d1 d2; do
        local c=$work/$d/CofferetteContainer
        local list
        list=$(cd "$c" && find . -type f | LC_ALL=C sort)
        [ "$list0" = "$list" ] || fail "$d does not list the files of d0 ($1): $(diff <(echo "$list0") <(echo "$list") || true)"
        while IFS= read -r f; do
            cmp -s "$c0/$f" "$c/$f" || fail "$d/$f differs from d0 ($1)"
        done <<<"$list0"
    done
}

# A tree with nested folders, an empty file, a binary file, spaces and UTF-8 in names.
src=$work/src/tree
mkdir -p "$src/a/b/c" "$src/d e" "$src/ünï"
head -c 300000 /dev/urandom >"$src/a/random.bin"
seq 1 50000 >"$src/a/b/numbers.txt"
: >"$src/a/b/c/empty"
printf 'hello\n' >"$src/d e/hello world.txt"
printf 'grüße\n' >"$src/ünï/ß.txt"
awk 'BEGIN { for (i = 0; i < 20000; i++) print "the same line again" }' >"$src/repeated.txt"

out=$(vault create --container "$work/d0" --container "$work/d1" --container "$work/d2" --name "Alice Example")
grep -q '^store created$' <<<"$out" || fail "create: $out"
C=$work/d0/CofferetteContainer
mirrored "after create"

vault put "$src" --container "$C" | grep -qP '^put\t\S+\t/tree$' || fail "put of the tree"
vault mkdir /Docs --container "$C" | grep -qP '^folder\t\S+\t/Docs$' || fail "mkdir /Docs"
vault mkdir /Docs/2024 --container "$C" >/dev/null || fail "mkdir /Docs/2024"
mirrored "after put and mkdir"

listing=$(vault ls --container "$C")
grep -qP '^folder\t\S+\t-\t\S+\tDocs$' <<<"$listing" || fail "ls / lacks Docs: $listing"
grep -qP '^pack\t\S+\t[0-9]+\t\S+\ttree$' <<<"$listing" || fail "ls / lacks the pack: $listing"

vault mv /tree /Docs/2024 --container "$C" | grep -qP '^moved\t\S+\t/Docs/2024/tree$' || fail "mv"
vault ls / --container "$C" | grep -qP '\ttree$' && fail "the pack is still in the root after mv"
vault ls /Docs/2024 --container "$C" | grep -qP '^pack\t.*\ttree$' || fail "the pack is not in /Docs/2024"
# The pack's own listing names its files below the folder's name.
vault ls /Docs/2024/tree --container "$C" | grep -qP '^file\t-\t300000\t\S+\ttree/a/random\.bin$' ||
    fail "ls of the pack"
mirrored "after mv"

vault get /Docs/2024/tree "$work/out" --container "$C" >/dev/null || fail "get"
diff -r "$src" "$work/out/tree" || fail "what came back differs"
# A folder fetches every pack below it, in folders named by the titles between.
vault get /Docs "$work/out2" --container "$C" >/dev/null || fail "get of a folder"
diff -r "$src" "$work/out2/2024/tree" || fail "the folder's pack differs"

vault check --container "$C" | grep -q '^consistency check done$' || fail "check"

vault rm /Docs/2024/tree --container "$C" | grep -qP '^removed\t' || fail "rm"
[ -z "$(vault ls /Docs/2024 --container "$C")" ] || fail "/Docs/2024 is not empty after rm"
find "$C" -name '*.pck' | grep -q . && fail "a pack file stays in the primary container after rm"
mirrored "after rm"
for d in d1 d2; do
    find "$work/$d" -name '*.pck' | grep -q . && fail "a pack file stays in $d after rm"
done

# Nothing was written outside the test's folder.
[ -z "$(ls -A "$work/home")" ] || fail "the home folder was written"
echo "vault shell test passed"
