#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes docs/screenshot.png: the clock at ten past ten on a private X server.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test imagemagick x11-apps x11-utils
scripts/build.sh build >/dev/null

clock= xvfb= work=
cleanup() {
  [ -z "$clock" ] || { kill "$clock" 2>/dev/null; wait "$clock" 2>/dev/null || true; }
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  [ -z "$work" ] || rm -rf "$work"
}
trap cleanup EXIT

exec {fd}<> <(:)
Xvfb -displayfd "$fd" -nolisten tcp -noreset -screen 0 800x700x24 >/dev/null 2>&1 &
xvfb=$!
read -r -u "$fd" number
export DISPLAY=":$number"
work=$(mktemp -d)

# A copy of the program, so that its settings file starts absent and stays out of build/.
cp build/app/tolvane "$work/"
# The library directly rather than the faketime wrapper, so that $clock is the clock itself.
faketime_library=$(dpkg -L libfaketime | grep '/libfaketime\.so\.1$')
SDL_AUDIODRIVER=dummy FAKETIME='@2026-12-20 10:10:30' LD_PRELOAD="$faketime_library" \
  "$work/tolvane" &
clock=$!
for _ in $(seq 100); do
  xwininfo -name Tolvane 2>/dev/null | grep -q IsViewable && break
  sleep 0.1
done
sleep 1
size=$(xwininfo -name Tolvane | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
xwd -root -silent | convert xwd:- -crop "${size}+0+0" +repage docs/screenshot.png
echo "docs/screenshot.png: $size"
