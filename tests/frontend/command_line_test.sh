#!/usr/bin/env bash
# The built strativa's command line: exit statuses and messages of mistakes, the short
# options, a screenshot without any display, and a pattern that cannot be opened.
# Usage: command_line_test.sh STRATIVA EXAMPLE_DIR
set -u
strativa=$1 example=$2
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
# No display at all, as from a terminal on a server.
nodisplay() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@"; }

# status | stderr holds | command
while IFS='|' read -r want_status want_err command; do
  [ -z "$command" ] && continue
  err=$(eval "nodisplay $strativa $command" 2>&1 >/dev/null)
  status=$?
  [ "$status" -eq "$want_status" ] || fail "strativa $command: status $status, not $want_status"
  [ -z "$want_err" ] || [[ "$err" == *"$want_err"* ]] ||
    fail "strativa $command: stderr '$err' does not hold '$want_err'"
done <<'TABLE'
2|strativa: Unknown option 'bogus'|--bogus
2|strativa: |--screenshot
2|strativa: one pattern file at most|a.xy b.xy
0||-v
0||-h
0||--version
TABLE

[ "$(nodisplay "$strativa" -v)" = "$(nodisplay "$strativa" --version)" ] || fail "-v differs from --version"
nodisplay "$strativa" -h | grep -q -- "--screenshot" || fail "-h does not list the options"

# A picture without a display falls back to the offscreen platform.
nodisplay "$strativa" --screenshot empty.png
[ $? -eq 0 ] && [ -s empty.png ] || fail "--screenshot without a display"

# A pattern that cannot be opened: status 1, the engine not run, no fit stored.
cp "$example/zerulan.dat" .
nodisplay "$strativa" --screenshot s.png --run missing.xy 2>err.txt
[ $? -eq 1 ] || fail "--run missing.xy did not end with status 1"
grep -q "missing.xy" err.txt || fail "--run missing.xy did not name the file: $(cat err.txt)"
[ ! -e zerulan.tra ] && [ ! -e zerulan0.tra ] || fail "--run missing.xy ran the engine"

# The bundled example with its pattern: a fit is stored and the picture written.
nodisplay "$strativa" --screenshot fit.png --run "$example"/*.xy
[ $? -eq 0 ] && [ -s fit.png ] && [ -e zerulan0.tra ] || fail "--run on the example"

# The figure tool draws without a display too.
plot_refine=$(dirname "$strativa")/plot_refine
if [ -x "$plot_refine" ]; then
  printf '# run x\n# 2theta\tmeasured\tcalculated\tbackground\tdifference\n5\t10\t9\t1\t1\n6\t12\t12\t1\t0\n7\t9\t10\t1\t-1\n' > r.xy
  nodisplay "$plot_refine" figure.png r.xy r.xy
  [ $? -eq 0 ] && [ -s figure.png ] || fail "plot_refine without a display"
fi

exit $((failures > 0))
