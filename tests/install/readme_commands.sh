#!/usr/bin/env bash
# Runs the command blocks of the README and docs/ as a user would type them, and checks the files
# each should leave behind.
#   readme_commands.sh SOURCE_DIR BUILD_DIR
# A block is marked in the README by the line `<!-- readme-command: NAME -->` right before
# its fence; every marked block has one row below, and every row a marked block.
set -uo pipefail
source_dir=$(cd "$1" && pwd) build=$(cd "$2" && pwd)
readme=("$source_dir/README.md" "$source_dir"/docs/*.md)

# NAME | FROM | files the block must leave (relative to FROM), or "skip: why"
#   FROM  ~     the user's home folder (empty at the start of the test, kept between rows)
#         src   a folder holding the build folder as build/, as in a checkout after a build
#         tree  a checkout after scripts/run: build/bin holds the built programs and
#               build/run/montmorillonite the example, prepared as scripts/run prepares it
#         run   that folder build/run/montmorillonite
# The rows run in this order; later rows use what earlier ones installed or wrote. The
# package's data folder /usr/share/strativa stands for ~/.local/share/strativa, where the
# user-install row installs, and `strativa` started to open a window writes a screenshot
# instead, ~/window.png.
rows=(
  "two-commands|src|skip: installs packages with apt-get and builds; scripts/test is the command that runs this test"
  "install|src|skip: needs sudo; the test runs against this build folder"
  "package|src|skip: needs sudo and apt-get"
  "user-install|src|~/.local/bin/strativa ~/.local/bin/zerulan ~/.local/bin/zerulan-refine ~/.local/share/mime/mime.cache"
  "first-study|~|montmorillonite/refine/hk/zerulan.dat montmorillonite/instrument.ini montmorillonite/zerulan2.tra window.png"
  "refine-instrument|~|montmorillonite/instrument.refined.ini montmorillonite/refine.res montmorillonite/zerulan.refined.dat"
  "screenshot|tree|build/run/montmorillonite/shot.png build/run/montmorillonite/zerulan0.tra"
  "refine-one|tree|build/run/montmorillonite/zerulan.refined.dat build/run/montmorillonite/refine.xy"
  "refine-two|run|refine/hk/zerulan.refined.dat refine/00l/zerulan.refined.dat refine.res"
  "sweep|run|skip: needs GNU parallel over ssh hosts and a Slurm cluster"
  "python-module|src|skip: the test python_pip_install runs it, offline, in a copy of the source tree"
)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The text of block NAME: the lines between the fences that follow its marker.
block() {
  awk -v marker="<!-- readme-command: $1 -->" '
    found == 0 && $0 == marker { found = 1; next }
    found == 1 { if ($0 ~ /^```/) { found = 2; next } exit 3 }
    found == 2 { if ($0 ~ /^```/) exit; print }' "${readme[@]}"
}

# Every marked block has a row.
declare -A known=()
for row in "${rows[@]}"; do known[${row%%|*}]=1; done
while read -r name; do
  [ -n "${known[$name]:-}" ] || fail "the README block '$name' has no row in this test"
done < <(sed -n 's/^<!-- readme-command: \(.*\) -->$/\1/p' "${readme[@]}")

home=$tmp/home
mkdir -p "$home" "$tmp/src" "$tmp/tree/build/run/montmorillonite"
ln -s "$build" "$tmp/src/build"
ln -s "$build/bin" "$tmp/tree/build/bin"
# Prepared as scripts/run prepares it, from the files it copies.
mkdir -p "$tmp/tree/build/run/montmorillonite/templates"
cp -rn "$source_dir/examples/montmorillonite/." "$tmp/tree/build/run/montmorillonite/"
cp -rn "$source_dir/templates/." "$tmp/tree/build/run/montmorillonite/templates/"

# A new user's environment: the programs installed into ~/.local first, no display.
local_data='~/.local/share/strativa'
window_shim='strativa() { command strativa --screenshot "$HOME/window.png" "$@"; }'
for row in "${rows[@]}"; do
  IFS='|' read -r name from expected <<<"$row"
  text=$(block "$name")
  case $? in
    0) [ -n "$text" ] || { fail "the README has no block '$name'"; continue; } ;;
    *) fail "the marker of '$name' is not followed by a fenced block"; continue ;;
  esac
  if [[ $expected == skip:* ]]; then
    echo "SKIP $name (${expected#skip: })"
    continue
  fi
  case $from in
    "~") dir=$home ;;
    src) dir=$tmp/src ;;
    tree) dir=$tmp/tree ;;
    run) dir=$tmp/tree/build/run/montmorillonite ;;
  esac
  text=${text//\/usr\/share\/strativa/$local_data}
  echo "RUN  $name (from $from)"
  printf '%s\n' "$text" | sed 's/^/       /'
  (cd "$dir" && env -i PATH="$home/.local/bin:/usr/bin:/bin" HOME="$home" LANG=C.UTF-8 \
    QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" \
    bash -e -o pipefail -c "$window_shim"$'\n'"$text") >"$tmp/out" 2>&1
  status=$?
  [ "$status" -eq 0 ] || fail "$name: exit status $status: $(tail -5 "$tmp/out")"
  for f in $expected; do
    f=${f/#\~/$home}
    [[ $f == /* ]] || f=$dir/$f
    [ -s "$f" ] || fail "$name did not write ${f#"$tmp"/}"
  done
done

[ "$failures" -eq 0 ] && echo "all README commands passed"
exit $((failures > 0))
