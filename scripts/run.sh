#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds the clock alone as a hardened release, without its tests,
# and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DTOLVANE_BENCH=OFF
exec build/app/tolvane
