#!/usr/bin/env bash
# Installs the build into a fresh prefix, checks the program and its launcher, uninstalls.
set -euo pipefail
build=$1
prefix=$(mktemp -d "${TMPDIR:-/tmp}/tolvane install test XXXXXX")
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
launcher="$prefix/share/applications/tolvane.desktop"
test -x "$prefix/bin/tolvane" || { echo "no program in $prefix/bin"; exit 1; }
grep -qxF "Exec=\"$prefix/bin/tolvane\"" "$launcher" || { echo "wrong Exec in"; cat "$launcher"; exit 1; }
grep -qxF "StartupWMClass=Tolvane" "$launcher" || { echo "no window class"; exit 1; }
cmake --build "$build" --target uninstall >/dev/null
if [ -e "$prefix/bin/tolvane" ] || [ -e "$launcher" ]; then echo "uninstall left files"; exit 1; fi
echo "1 passed, 0 failed"
