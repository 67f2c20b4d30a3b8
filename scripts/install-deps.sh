#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages that one set of work needs, if missing:
#   install-deps.sh run   building and running the clock
#   install-deps.sh test  that, and building and running the tests
# Further packages named after the set are installed too.
set -euo pipefail

run=(
  cmake g++ make pkg-config
  tk-dev libx11-dev libsdl2-mixer-dev nlohmann-json3-dev
  libpulse-dev  # asks a PulseAudio server how late the chime's stream reaches its sink
  fonts-urw-base35  # Nimbus Sans, the font that stands in for Helvetica
)
test=(
  libgtest-dev xvfb xauth libxtst-dev tk8.6
  clang libclang-rt-14-dev faketime
  desktop-file-utils appstream libxml2-utils man-db  # the install test validates what it installs
  pulseaudio pulseaudio-utils
  pipewire pipewire-pulse pipewire-bin wireplumber dbus
  openbox  # a window manager that frames windows, as desktops run one
  strace  # slows a save down at will
  devscripts  # hardening-check
  dpkg-dev file lintian  # the Debian package's dependencies, and its check
)

case "${1:-}" in
  run) packages=("${run[@]}") ;;
  test) packages=("${run[@]}" "${test[@]}") ;;
  *) echo "usage: $0 run|test [package...]" >&2; exit 2 ;;
esac
shift
packages+=("$@")

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "$0: these packages are missing; as root, run: apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
  "${missing[@]}" >/dev/null
