#!/usr/bin/env bash
# The clipboard as other programs see it: runs the interface tests named XclipExchange on
# the real X clipboard of a private Xvfb display, where xclip reads what the program put
# there and puts files for the program to paste. Skips (77) without Xvfb or xclip.
set -euo pipefail
test_ui="$1"
for tool in Xvfb xclip; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed"
    exit 77
  fi
done
work=$(mktemp -d "${TMPDIR:-/tmp}/cofferette-xclip-XXXXXX")
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
# Xvfb writes the display number it chose when it is ready.
exec {fd}>"$work/display"
Xvfb -displayfd "$fd" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
display=$(head -n1 "$work/display")
if [ -z "$display" ]; then
  echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1
fi
mkdir -m 0700 "$work/runtime"
DISPLAY=":$display" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/runtime" COFFERETTE_XCLIP_TEST=1 \
  "$test_ui" --gtest_filter='XclipExchange*'
