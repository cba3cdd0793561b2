#!/usr/bin/env bash
# scripts/run builds the desktop program and the command-line tool, not everything: a new
# user waits for what they start, not for the benchmarks. cmake is replaced by a recorder,
# so nothing is built and no display is needed (scripts/run then stops, naming the missing
# display).
set -uo pipefail
repo=$1
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
cat >"$fake/cmake" <<'SH'
#!/bin/sh
echo "$*" >>"$CMAKE_LOG"
SH
chmod +x "$fake/cmake"
CMAKE_LOG="$fake/log" PATH="$fake:$PATH" env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= \
  bash "$repo/scripts/run" >"$fake/out" 2>&1
status=$?
builds=$(grep -- '--build' "$fake/log")
if [ "$builds" != "--build build/release --target cofferette --target cofferette-tool" ]; then
  echo "scripts/run built: ${builds:-nothing}" >&2
  cat "$fake/out" >&2
  exit 1
fi
[ $status -eq 1 ] && grep -q "no display" "$fake/out" || { echo "exit $status:"; cat "$fake/out"; exit 1; } >&2
echo "scripts/run builds only the program and the tool"
