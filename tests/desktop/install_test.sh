#!/usr/bin/env bash
# `cmake --install` puts the program, its menu entry and its icon where desktops look for
# them, the help pages where the program looks for them, and the menu entry passes
# desktop-file-validate.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null
entry=$prefix/share/applications/cofferette.desktop
icon=$prefix/share/icons/hicolor/scalable/apps/cofferette.svg
[ -x "$prefix/bin/cofferette" ] || { echo "no bin/cofferette"; exit 1; }
[ -f "$entry" ] || { echo "no $entry"; exit 1; }
[ -f "$icon" ] || { echo "no $icon"; exit 1; }
desktop-file-validate "$entry"
grep -qx 'Exec=cofferette' "$entry" || { echo "the entry does not start cofferette"; exit 1; }
grep -qx 'Icon=cofferette' "$entry" || { echo "the entry names another icon"; exit 1; }
xmllint --noout "$icon"
for lang in en hu it cs; do
    for page in contents.html index.html search.html style.css; do
        file=$prefix/share/cofferette/help/$lang/$page
        [ -f "$file" ] || { echo "no $file"; exit 1; }
    done
done
echo "installed: bin/cofferette, the menu entry, the icon and the help pages"
