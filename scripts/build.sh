#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Configures and builds in the folder given first (build/ for running the clock, build-tests/
# for the tests and benchmarks); the other arguments are further CMake options.
set -euo pipefail
cd "$(dirname "$0")/.."
folder=$1
shift
cmake -S . -B "$folder" "$@" >/dev/null
cmake --build "$folder" -j "$(nproc)"
