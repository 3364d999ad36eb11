#!/usr/bin/env bash
# Runs the documented block "python-module" (README.md or docs/) as written, offline, in a copy of the source tree
# and a temporary home folder, then imports the installed module and calculates an example.
#   pip_install.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir=$(cd "$1" && pwd) build=$(cd "$2" && pwd)
readme=("$source_dir/README.md" "$source_dir"/docs/*.md)

block=$(awk -v marker="<!-- readme-command: python-module -->" '
  found == 0 && $0 == marker { found = 1; next }
  found == 1 { if ($0 ~ /^```/) { found = 2; next } exit 3 }
  found == 2 { if ($0 ~ /^```/) exit; print }' "${readme[@]}")
[ -n "$block" ] || { echo "FAIL: the documentation has no block 'python-module'"; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/src"
# The checkout as a user has it: the tracked and new files, no build folders.
(cd "$source_dir" && git ls-files -co --exclude-standard 2>/dev/null || find . -path ./build -prune -o -type f -print) |
  (cd "$source_dir" && tar -cf - -T -) | tar -xf - -C "$tmp/src"
[ -f "$tmp/src/pyproject.toml" ] || { echo "FAIL: the copy of the source tree has no pyproject.toml"; exit 1; }

# Offline: nothing may come from a package index.
export HOME=$tmp/home PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 STRATIVA_CMAKE_BUILD_DIR=$build
unset PYTHONPATH
echo "$block"
if ! (cd "$tmp/src" && bash -euo pipefail -c "$block"); then
  echo "FAIL: the README's commands failed"; exit 1
fi
python=$HOME/zerulan-venv/bin/python
[ -x "$python" ] || { echo "FAIL: the README's commands made no ~/zerulan-venv"; exit 1; }
cd "$tmp"
"$python" - "$source_dir" <<'PY' || { echo "FAIL: the installed module does not work"; exit 1; }
import pathlib, sys
import zerulan
assert pathlib.Path(zerulan.__file__).is_relative_to(pathlib.Path.home() / "zerulan-venv"), zerulan.__file__
model = zerulan.Model.from_file(pathlib.Path(sys.argv[1], "examples", "turbostratic_Mn", "zerulan.dat"))
calc = model.calculate(wavelength=1.5418)
assert len(calc.two_theta) == len(calc.intensity) > 0 and calc.intensity.max() > 0
print("installed:", zerulan.__file__, zerulan.__version__)
PY
