#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a fresh prefix, and once more as a package build does (DESTDIR and
# the prefix /usr); validates what the desktop reads and checks that the program is hardened;
# uninstalls and finds nothing left, not even a folder that the install made. Then makes the
# Debian package and checks it, and one of a later version with a Debian revision, built from
# the source folder in a tree of its own.
set -euo pipefail
build=$1
source=$2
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
  local page="$root$prefix/share/man/man1/tolvane.1.gz"
  local warnings
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "the manual page: $warnings"
  for doc in LICENSE NEWS.md.gz README examples/clock_settings.json; do
    test -f "$root$prefix/share/doc/tolvane/$doc" || fail "no $doc"
  done
}

# Uninstalls what was installed under the root $1 (empty, or the DESTDIR) and finds the folder
# $2 as it was before the install, whose `find` listing was $3.
uninstall_leaves() {
  local root=$1 folder=$2 before=$3 installed
  mapfile -t installed <"$build/install_manifest.txt"
  [ ${#installed[@]} -ge 8 ] || fail "only ${#installed[@]} files installed"
  DESTDIR="$root" cmake --build "$build" --target uninstall >/dev/null
  for file in "${installed[@]}"; do
    [ ! -e "$root$file" ] || fail "uninstall left $root$file"
  done
  local after
  after=$(find "$folder" 2>/dev/null | sort)
  [ "$after" = "$before" ] || fail "uninstall left $(comm -13 <(echo "$before") <(echo "$after"))"
}

# What a distribution's build checks: PIE, stack protector, fortify, relro and bind-now.
# It also reports checks that Debian does not ask for, and fails for those.
hardened=$(hardening-check "$build/app/tolvane" || true)
for check in "Position Independent Executable" "Stack protected" "Fortify Source functions" \
  "Read-only relocations" "Immediate binding"; do
  grep -q "$check: yes" <<<"$hardened" || fail "not hardened: $hardened"
done

# A user's own prefix, where one folder that the install uses was there before and stays.
prefix="$work/prefix"
mkdir -p -m 755 "$prefix/share/applications"
before=$(find "$prefix" | sort)
cmake --install "$build" --prefix "$prefix" >/dev/null
check "" "$prefix"
uninstall_leaves "" "$prefix" "$before"

# As a package build does, which prints no warning.
stage="$work/stage"
printed=$(DESTDIR="$stage" cmake --install "$build" --prefix /usr 2>&1)
! grep -qi "warning" <<<"$printed" || fail "the install warns: $printed"
check "$stage" /usr
uninstall_leaves "$stage" "$stage" "$stage"

# Checks the Debian package $1 of version $2 (with its Debian revision, if any): what it holds,
# that the version reaches the manual page and the metainfo, and that lintian, pedantic, says
# nothing. Its staged install is nothing to uninstall.
check_package() {
  local deb=$1 version=$2 contents unpacked="$work/unpacked"
  contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
  for file in ./usr/bin/tolvane "./usr/share/applications/$id.desktop" \
    ./usr/share/man/man1/tolvane.1.gz ./usr/share/doc/tolvane/copyright \
    ./usr/share/doc/tolvane/changelog.gz ./usr/share/doc/tolvane/README \
    ./usr/share/doc/tolvane/examples/clock_settings.json; do
    grep -qxF "$file" <<<"$contents" || fail "the package lacks $file: $contents"
  done
  ! grep -q '^\./etc' <<<"$contents" || fail "the package ships files under /etc"
  ! grep -q 'LICENSE$' <<<"$contents" || fail "the licence stands beside the copyright file"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$deb" Version)"
  dpkg-deb -f "$deb" Depends | grep -q 'fonts-urw-base35' || fail "the package needs no font"
  [ "$(dpkg-deb -f "$deb" Recommends)" = "pipewire-pulse | pulseaudio" ] ||
    fail "the package recommends no sound server"
  rm -rf "$unpacked"
  dpkg-deb -x "$deb" "$unpacked"
  local upstream=${version%-*}
  zcat "$unpacked/usr/share/man/man1/tolvane.1.gz" | grep -q "^\.TH TOLVANE 1 .* \"Tolvane $upstream\"" ||
    fail "the manual page is not of $upstream"
  grep -q "<release version=\"$upstream\"" "$unpacked/usr/share/metainfo/$id.metainfo.xml" ||
    fail "the metainfo has no release $upstream"
  zcat "$unpacked/usr/share/doc/tolvane/changelog.gz" | head -n 1 | grep -qF "tolvane ($upstream)" ||
    fail "the changelog does not begin with $upstream"
  if [ "$version" != "$upstream" ]; then
    zcat "$unpacked/usr/share/doc/tolvane/changelog.Debian.gz" | head -n 1 |
      grep -qF "tolvane ($version)" || fail "no Debian changelog of $version"
  fi
  local tags
  tags=$(lintian --pedantic "$deb" 2>&1 | grep -E '^[A-Z]: ' || true)
  [ -z "$tags" ] || fail "lintian: $tags"
}

cmake --build "$build" --target package >/dev/null
check_package "$(ls "$build"/tolvane_*.deb)" "$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
! cmake --build "$build" --target uninstall >/dev/null 2>&1 || fail "uninstalled the package's files"

# A packager's build, with no test dependency asked for: a later version, Debian revision 2.
later="$work/later"
cmake -S "$source" -B "$later" -DTOLVANE_VERSION=9.8.7 -DCPACK_DEBIAN_PACKAGE_RELEASE=2 >/dev/null
cmake --build "$later" -j "$(nproc)" --target package >/dev/null
check_package "$(ls "$later"/tolvane_9.8.7-2_*.deb)" 9.8.7-2
echo "1 passed, 0 failed"
