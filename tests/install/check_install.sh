#!/usr/bin/env bash
# Installs the build into an empty temporary prefix and checks what a new user meets there.
#   check_install.sh layout   BUILD_DIR VERSION  files, desktop entry, file type, icon, manuals,
#                                                AppStream data, changelog
#   check_install.sh programs BUILD_DIR VERSION  the installed programs, started from empty
#                                                folders with only PREFIX/bin on PATH
set -uo pipefail
mode=$1 build=$2 version=$3

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
P=$tmp/P
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! cmake --install "$build" --prefix "$P" >"$tmp/install.log" 2>&1; then
  cat "$tmp/install.log"
  echo "FAIL: cmake --install"
  exit 1
fi

# Runs a command with nothing of this environment but what is given: PATH=PREFIX/bin, a
# home folder of its own, no display.
clean() { env -i PATH="$P/bin" HOME="$tmp/home" LANG=C.UTF-8 "$@"; }
mkdir -p "$tmp/home"

layout() {
  for f in bin/strativa bin/zerulan bin/zerulan-refine; do
    [ -x "$P/$f" ] || fail "$f is not an installed program"
  done
  for f in share/strativa/templates/turbostratic_Mn.txt \
    share/strativa/examples/montmorillonite/zerulan.dat \
    share/strativa/examples/montmorillonite/montmorillonite_Wyoming_RockJock_CuKa.xy \
    share/strativa/examples/montmorillonite/README.md \
    share/strativa/examples/montmorillonite/instrument.ini \
    share/strativa/examples/montmorillonite/refine/hk/zerulan.dat \
    share/strativa/examples/montmorillonite/refine/00l/zerulan.dat \
    share/strativa/examples/turbostratic_Mn/zerulan.dat \
    share/applications/strativa.desktop share/mime/packages/strativa.xml \
    share/icons/hicolor/scalable/apps/strativa.svg share/icons/hicolor/256x256/apps/strativa.png \
    share/man/man1/strativa.1.gz share/man/man1/zerulan.1.gz share/man/man1/zerulan-refine.1.gz \
    share/metainfo/io.github.strativa.strativa.metainfo.xml \
    share/doc/strativa/README.md share/doc/strativa/LICENSE share/doc/strativa/copyright \
    share/doc/strativa/changelog.Debian.gz; do
    [ -f "$P/$f" ] || fail "$f is missing"
  done
  # Every image the installed README shows lies beside it.
  while read -r image; do
    [ -f "$P/share/doc/strativa/$image" ] || fail "the installed README shows $image, which is missing"
  done < <(sed -n 's/.*!\[[^]]*\](\([^)]*\)).*/\1/p' "$P/share/doc/strativa/README.md")
  # Every guide the README links to, and every image a guide shows, lies beside it.
  while read -r guide; do
    [ -f "$P/share/doc/strativa/$guide" ] || fail "the installed README links to $guide, which is missing"
  done < <(grep -o '](docs/[^)#]*\.md' "$P/share/doc/strativa/README.md" | cut -c3-)
  for guide in "$P"/share/doc/strativa/docs/*.md; do
    while read -r image; do
      [ -f "$P/share/doc/strativa/docs/$image" ] || fail "the installed ${guide##*/} shows $image, which is missing"
    done < <(sed -n 's/.*!\[[^]]*\](\([^)]*\)).*/\1/p' "$guide")
  done
  # Compressed documentation as Debian wants it: gzip at level 9 (extra flags 2), with
  # no file name (flags 0) and no time stamp (bytes 4 to 7).
  for f in share/man/man1/strativa.1.gz share/man/man1/zerulan.1.gz \
    share/man/man1/zerulan-refine.1.gz share/doc/strativa/changelog.Debian.gz; do
    header=$(od -An -tu1 -N9 "$P/$f" | tr -s ' ')
    [ "$header" = " 31 139 8 0 0 0 0 0 2" ] || fail "$f is not compressed with gzip -9n ($header)"
  done
  # The changelog's entry is for this version, signed by a maintainer with a mail address
  # whose host has a domain.
  zcat "$P/share/doc/strativa/changelog.Debian.gz" | head -1 | grep -q "^strativa ($version-" ||
    fail "the changelog's first entry is not for $version"
  zcat "$P/share/doc/strativa/changelog.Debian.gz" | grep -Eq '^ -- .+ <[^@ ]+@[^@ ]+\.[^@ ]+>  ' ||
    fail "the changelog is not signed by a maintainer with a usable address"

  appstreamcli validate --no-net "$P/share/metainfo/io.github.strativa.strativa.metainfo.xml" \
    >"$tmp/appstream.out" 2>&1 || fail "appstreamcli validate: $(cat "$tmp/appstream.out")"
  # The AppStream data name the desktop entry that is installed.
  launchable=$(sed -n 's/.*<launchable type="desktop-id">\(.*\)<\/launchable>.*/\1/p' \
    "$P/share/metainfo/io.github.strativa.strativa.metainfo.xml")
  [ -f "$P/share/applications/$launchable" ] || fail "the AppStream data launch '$launchable', not installed"
  # The measured pattern travels with its source and terms.
  grep -q "Source and terms" "$P/share/strativa/examples/montmorillonite/README.md" ||
    fail "the example's README lost the attribution of its measured pattern"

  desktop-file-validate "$P/share/applications/strativa.desktop" || fail "desktop-file-validate"
  grep -qx "Icon=strativa" "$P/share/applications/strativa.desktop" || fail "the entry names another icon"

  # The entry starts strativa in ~/strativa, made when missing, with the chosen file.
  mkdir -p "$tmp/fake"
  printf '#!/bin/sh\n{ pwd; for a in "$@"; do echo "$a"; done; } >"$HOME/started"\n' >"$tmp/fake/strativa"
  chmod +x "$tmp/fake/strativa"
  env -i PATH="$tmp/fake:/usr/bin:/bin" HOME="$tmp/home" \
    gio launch "$P/share/applications/strativa.desktop" "$tmp/a pattern.xy" 2>"$tmp/gio.err"
  for _ in $(seq 50); do [ -s "$tmp/home/started" ] && break; sleep 0.1; done
  expected=$(printf '%s\n%s' "$tmp/home/strativa" "$tmp/a pattern.xy")
  [ "$(cat "$tmp/home/started" 2>/dev/null)" = "$expected" ] ||
    fail "the desktop entry started: $(cat "$tmp/home/started" 2>/dev/null) $(cat "$tmp/gio.err")"

  # The PNG icon is 256 x 256: width and height are the big-endian words after "IHDR".
  size=$(od -An -tu1 -j16 -N8 "$P/share/icons/hicolor/256x256/apps/strativa.png" | tr -s ' ')
  [ "$size" = " 0 0 1 0 0 0 1 0" ] || fail "the PNG icon is not 256 x 256 ($size)"
  xmllint --noout "$P/share/icons/hicolor/scalable/apps/strativa.svg" || fail "the SVG icon is not XML"

  # A project archive (first entry "summary") is known as a strativa project by its name,
  # and by its content when the name says nothing.
  xmllint --noout "$P/share/mime/packages/strativa.xml" || fail "the file type is not XML"
  update-mime-database "$P/share/mime" >/dev/null || fail "update-mime-database"
  mkdir -p "$tmp/project"
  (cd "$tmp/project" && printf '[exp_filename]\n' >summary && printf '1 2\n' >a.xy &&
    zip -q ../study.enc summary a.xy && cp ../study.enc ../study)
  type_of() {
    XDG_DATA_HOME="$tmp/nowhere" XDG_DATA_DIRS="$P/share:/usr/share" \
      gio info -a standard::content-type "$1" | sed -n 's/.*standard::content-type: //p'
  }
  [ "$(type_of "$tmp/study.enc")" = application/x-strativa-project ] ||
    fail "a project archive is $(type_of "$tmp/study.enc")"
  [ "$(type_of "$tmp/study")" = application/x-strativa-project ] ||
    fail "a project archive without extension is $(type_of "$tmp/study")"

  for page in strativa zerulan zerulan-refine; do
    man_file="$P/share/man/man1/$page.1.gz"
    # Wide lines: a path is never hyphenated across two.
    text=$(MANWIDTH=250 man -l "$man_file" 2>"$tmp/man.err")
    [ -s "$tmp/man.err" ] && fail "man -l $page: $(cat "$tmp/man.err")"
    zcat "$man_file" | groff -man -Tutf8 -ww -z 2>"$tmp/groff.err"
    [ -s "$tmp/groff.err" ] && fail "groff warns on $page.1: $(cat "$tmp/groff.err")"
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES "MODEL FILE FORMAT" "EXIT STATUS"; do
      grep -q "^$section" <<<"$text" || fail "$page.1 has no section $section"
    done
    grep -q -- "--version" <<<"$text" || fail "$page.1 does not describe --version"
    # The options the program lists in its --help are described in its page.
    for option in $(clean "$P/bin/$page" --help 2>/dev/null | grep -o -- '--[a-z][a-z-]*' | sort -u); do
      grep -q -- "$option" <<<"$text" || fail "$page.1 does not describe $option"
    done
    # Each page points to the other two programs.
    for other in strativa zerulan zerulan-refine; do
      [ "$other" = "$page" ] && continue
      sed -n '/^SEE ALSO/,$p' <<<"$text" | grep -q "$other(1)" || fail "$page.1 does not name $other(1)"
    done
    grep -q "$page $version" <<<"$text" || fail "$page.1 does not carry version $version"
    # Paths of this installation, not of the build machine's default prefix.
    grep -q "$P/share/strativa/examples" <<<"$text" ||
      fail "$page.1 does not name the installed examples"
  done
}

programs() {
  for program in strativa zerulan zerulan-refine; do
    [ "$(cd "$tmp" && clean "$program" --version)" = "$program $version" ] ||
      fail "$program --version printed '$(cd "$tmp" && clean "$program" --version 2>&1)'"
    # The whole text is read: grep -q would stop early and could cut the program off (SIGPIPE).
    (cd "$tmp" && clean "$program" --help | grep -- "--version" >/dev/null) || fail "$program --help"
  done
  (cd "$tmp" && clean zerulan --verbose 2>"$tmp/err")
  [ $? -eq 2 ] || fail "zerulan with an unknown option did not exit with status 2"
  [ "$(wc -l <"$tmp/err")" -eq 1 ] || fail "zerulan with an unknown option: $(cat "$tmp/err")"

  # The engine from an empty folder holding only a model.
  mkdir -p "$tmp/engine"
  cp "$P/share/strativa/examples/turbostratic_Mn/zerulan.dat" "$tmp/engine/"
  (cd "$tmp/engine" && clean zerulan >/dev/null) || fail "zerulan on the installed example"
  [ -s "$tmp/engine/zerulan.tra" ] || fail "zerulan wrote no pattern"

  # zerulan-refine from a folder holding the example: a short refinement, and one stderr
  # line with nothing written for a bad argument.
  mkdir -p "$tmp/refine"
  cp "$P/share/strativa/examples/montmorillonite/zerulan.dat" \
    "$P/share/strativa/examples/montmorillonite/montmorillonite_Wyoming_RockJock_CuKa.xy" "$tmp/refine/"
  (cd "$tmp/refine" && clean zerulan-refine --max-evaluations 3 --range 15 65 \
    montmorillonite_Wyoming_RockJock_CuKa.xy . >/dev/null) || fail "zerulan-refine on the installed example"
  [ -s "$tmp/refine/zerulan.refined.dat" ] && [ -s "$tmp/refine/refine.res" ] ||
    fail "zerulan-refine wrote no refined model or report"
  rm -f "$tmp/refine/refine.res"
  (cd "$tmp/refine" && clean zerulan-refine --background x montmorillonite_Wyoming_RockJock_CuKa.xy . \
    >/dev/null 2>"$tmp/err") && fail "zerulan-refine accepted a bad argument"
  [ "$(wc -l <"$tmp/err")" -eq 1 ] || fail "zerulan-refine with a bad argument: $(cat "$tmp/err")"
  [ ! -e "$tmp/refine/refine.res" ] || fail "zerulan-refine wrote a report after a bad argument"

  # strativa runs the engine installed beside it on a measured pattern and a model.
  mkdir -p "$tmp/study"
  cp "$P/share/strativa/examples/montmorillonite/zerulan.dat" \
    "$P/share/strativa/examples/montmorillonite/montmorillonite_Wyoming_RockJock_CuKa.xy" "$tmp/study/"
  (cd "$tmp/study" && clean QT_QPA_PLATFORM=offscreen strativa --screenshot shot.png --run \
    montmorillonite_Wyoming_RockJock_CuKa.xy >/dev/null 2>&1) ||
    fail "the installed strativa added no fit"
  [ -s "$tmp/study/zerulan0.tra" ] || fail "the fit's pattern was not stored"
  [ -s "$tmp/study/shot.png" ] || fail "no screenshot"
}

"$mode"
[ "$failures" -eq 0 ] && echo "all checks passed"
exit $((failures > 0))
