#!/usr/bin/env bash
# Runs the notebook-style example without a display and checks the figure it saves.
#   run_example.sh PYTHON EXAMPLE.py
set -euo pipefail
python=$1 example=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
unset DISPLAY WAYLAND_DISPLAY
"$python" "$example" "$tmp/out.png" | tee "$tmp/log"
# A PNG of the figure, and a sweep that found its best value.
[ "$(head -c 8 "$tmp/out.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || { echo "FAIL: no PNG"; exit 1; }
[ "$(stat -c %s "$tmp/out.png")" -gt 20000 ] || { echo "FAIL: the figure is nearly empty"; exit 1; }
grep -q '^best radius of the sweep: ' "$tmp/log" || { echo "FAIL: no sweep result"; exit 1; }
