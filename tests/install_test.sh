#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a fresh prefix, and once more as a package build does (DESTDIR and
# the prefix /usr); validates what the desktop reads; uninstalls and finds nothing left.
set -euo pipefail
build=$1
id=io.github.tolvane.Tolvane
work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane install test XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }

# Checks the files installed under $1 for the prefix $2.
check() {
  local root=$1 prefix=$2
  local launcher="$root$prefix/share/applications/$id.desktop"
  test -x "$root$prefix/bin/tolvane" || fail "no program in $root$prefix/bin"
  grep -qxF "Exec=\"$prefix/bin/tolvane\"" "$launcher" || { cat "$launcher"; fail "wrong Exec"; }
  grep -qxF "Icon=$id" "$launcher" || fail "no icon in the launcher"
  grep -qxF "StartupWMClass=Tolvane" "$launcher" || fail "no window class"
  desktop-file-validate "$launcher"
  appstreamcli validate --no-net "$root$prefix/share/metainfo/$id.metainfo.xml" >/dev/null ||
    appstreamcli validate --no-net "$root$prefix/share/metainfo/$id.metainfo.xml"
  local icon="$root$prefix/share/icons/hicolor/scalable/apps/$id.svg"
  xmllint --noout "$icon"
  [ "$(xmllint --xpath 'local-name(/*)' "$icon")" = svg ] || fail "the icon is no SVG"
  local page="$root$prefix/share/man/man1/tolvane.1"
  local warnings
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "the manual page: $warnings"
  for doc in LICENSE NEWS.md README.md; do
    test -f "$root$prefix/share/doc/tolvane/$doc" || fail "no $doc"
  done
}

uninstall_leaves_nothing() {
  local installed
  mapfile -t installed <"$build/install_manifest.txt"
  [ ${#installed[@]} -ge 8 ] || fail "only ${#installed[@]} files installed"
  cmake --build "$build" --target uninstall >/dev/null
  for file in "${installed[@]}"; do
    [ ! -e "$file" ] || fail "uninstall left $file"
  done
}

# A prefix that only its owner may write, outside the owner's home: the settings warning.
prefix="$work/prefix"
mkdir -m 755 "$prefix"
printed=$(HOME="$work/home" cmake --install "$build" --prefix "$prefix" 2>&1)
grep -q "The clock keeps its settings beside the program" <<<"$printed" ||
  fail "no warning about other users' settings: $printed"
check "" "$prefix"
uninstall_leaves_nothing

# The user's own prefix warns of nothing.
printed=$(HOME="$work" cmake --install "$build" --prefix "$prefix" 2>&1)
! grep -q "Warning" <<<"$printed" || fail "a warning for the user's own folder: $printed"
uninstall_leaves_nothing

stage="$work/stage"
DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null 2>&1
check "$stage" /usr
uninstall_leaves_nothing
echo "1 passed, 0 failed"
