#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing the clock need, and any
# further packages named as arguments, if missing.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  tk-dev libx11-dev libsdl2-mixer-dev nlohmann-json3-dev
  libgtest-dev xvfb xauth libxtst-dev
  clang libclang-rt-14-dev faketime
  "$@"
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
  "${missing[@]}" >/dev/null
