#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds, and runs every test. Tests that need a display start
# their own X server. The four trees build side by side, and the settings loader is fuzzed for
# a minute as soon as its tree is built: a compile has no deadline that the fuzzer's load could
# make it miss. The plain pass then runs alone, since it measures the sound at the sink. Then
# every test of the program's code runs under AddressSanitizer with UndefinedBehaviorSanitizer,
# and the tests with threads under ThreadSanitizer, side by side: they share nothing, and their
# builds measure no sound.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
jobs=$(nproc)
# Most tests wait on the real clock, not on a processor, so the plain pass runs four a core at
# once. Beside each other, the AddressSanitizer pass runs two a core and the ThreadSanitizer pass
# one: its week of ticks keeps a core busy for two minutes, and its tests would otherwise start
# their players in the same seconds as the other pass starts its clocks.
slots=$((jobs * 4))
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

# Tcl, Tk and fontconfig keep what they allocate until exit, so leaks are not checked; the
# end-to-end tests preload libfaketime ahead of the sanitizer's runtime.
export ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0
export UBSAN_OPTIONS=print_stacktrace=1
export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp"
unmeasured=(-DBUILD_TESTING=ON -DTOLVANE_SOUND_MEASURED=OFF)
# Line tables are all that a failure's report and a debugger's backtrace need, and compile in
# a sixth less time than full debugging information. The sanitizers' trees are built at -Og,
# which halves their compile against -O1; their tests mostly wait on the real clock.
measured=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
sanitized=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-Og -g1 -DNDEBUG")

asan() {
  cmake -S . -B build-asan "${unmeasured[@]}" "${sanitized[@]}" \
    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
  cmake --build build-asan -j "$jobs" >/dev/null
}
plain() {
  scripts/build.sh build-tests -DBUILD_TESTING=ON -DTOLVANE_BENCH=ON "${measured[@]}"
}
tsan() {
  cmake -S . -B build-tsan "${unmeasured[@]}" "${sanitized[@]}" \
    -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
  # The tests labelled "player" are named after their programs.
  mapfile -t threaded < <(ctest --test-dir build-tsan -N -L player | sed -n 's/^ *Test *#[0-9]*: //p')
  cmake --build build-tsan -j "$jobs" --target "${threaded[@]}" >/dev/null
}
fuzz() {
  CXX=clang++ cmake -S . -B build-fuzz -DTOLVANE_FUZZ=ON \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all" \
    >/dev/null
  cmake --build build-fuzz -j "$jobs" --target settings_load_fuzzer >/dev/null
  ctest --test-dir build-fuzz --output-on-failure
}

# Runs each named step in the background with its output in a log of its own; fails, after
# printing the logs of the steps that failed, if any did.
side_by_side() {
  local step pids=() failed=0
  for step in "$@"; do
    "$step" >"$logs/$step.log" 2>&1 &
    pids+=($!)
  done
  for i in "${!pids[@]}"; do
    if ! wait "${pids[$i]}"; then
      echo "--- $1 failed:"
      cat "$logs/$1.log"
      failed=1
    fi
    shift
  done
  return "$failed"
}

side_by_side plain asan tsan fuzz
ctest --test-dir build-tests --output-on-failure -j "$slots"

# The package's test runs none of the program's code, so a sanitizer has nothing to check in it.
asan_pass() { ctest --test-dir build-asan --output-on-failure -j "$((slots / 2))" -LE package; }
tsan_pass() { ctest --test-dir build-tsan --output-on-failure -j "$((slots / 4))" -L player; }
side_by_side asan_pass tsan_pass
echo "Every pass passed."
