#!/usr/bin/env bash
# The desktop program and the command-line tool name the same version, the build's own,
# and answer without a display.
set -euo pipefail
program=$1 tool=$2 version=$3
out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$program" --version)
[ "$out" = "Cofferette $version" ] || { echo "cofferette --version said: $out" >&2; exit 1; }
out=$("$tool" --version)
[ "$out" = "cofferette-tool (Cofferette) $version" ] || { echo "cofferette-tool --version said: $out" >&2; exit 1; }
echo "both say $version"
