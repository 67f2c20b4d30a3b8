#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds the clock alone, without its tests, and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
scripts/build.sh build -DBUILD_TESTING=OFF -DTOLVANE_BENCH=OFF
exec build/app/tolvane
