#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Configures and builds in build/; the arguments are further CMake options.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build "$@" >/dev/null
cmake --build build -j "$(nproc)"
