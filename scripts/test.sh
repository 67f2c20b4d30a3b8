#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds, and runs every test. Tests that need a display start
# their own X server. The whole suite runs again under AddressSanitizer with
# UndefinedBehaviorSanitizer, the tests with threads under ThreadSanitizer, and the settings
# loader is fuzzed for a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
jobs=$(nproc)

scripts/build.sh build-tests -DBUILD_TESTING=ON -DTOLVANE_BENCH=ON
ctest --test-dir build-tests --output-on-failure -j "$jobs"

# Tcl, Tk and fontconfig keep what they allocate until exit, so leaks are not checked; the
# end-to-end tests preload libfaketime ahead of the sanitizer's runtime.
export ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0
export UBSAN_OPTIONS=print_stacktrace=1
cmake -S . -B build-asan \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs"

cmake -S . -B build-tsan \
  -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
# The tests labelled "player" are named after their programs.
mapfile -t threaded_tests < <(ctest --test-dir build-tsan -N -L player | sed -n 's/^ *Test *#[0-9]*: //p')
cmake --build build-tsan -j "$jobs" --target "${threaded_tests[@]}"
TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp" \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L player

CXX=clang++ cmake -S . -B build-fuzz -DTOLVANE_FUZZ=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all" \
  >/dev/null
cmake --build build-fuzz -j "$jobs" --target settings_load_fuzzer
ctest --test-dir build-fuzz --output-on-failure
