#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Measures the clock: against xclock on PulseAudio and PipeWire (CPU while idle, wakeups,
# the sink's state, start-up, memory), the cost of one tick, how close to second 0 scheduled
# chimes reach the sink and how far apart test chimes land there, quiet and under load, and
# how soon the hands follow a step of the wall clock. Takes about fifty minutes; run it on an
# otherwise idle machine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test x11-apps valgrind
scripts/build.sh build-tests -DBUILD_TESTING=ON -DTOLVANE_BENCH=ON >/dev/null

# The sound servers' warnings (running as root, no session manager) are not figures.
build-tests/bench/compare_xclock 60 4 11 2>/dev/null
echo
build-tests/bench/tick_cost 20000
# The same with two million characters pasted into an entry.
build-tests/bench/tick_cost 300 2000000
instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null build-tests/bench/tick_cost "$1" 2>&1 |
    awk '/Collected/ {n = $NF} END {print n}'
}
few=$(instructions 1000)
many=$(instructions 3000)
echo "instructions per tick with redraw: $(( (many - few) / 2000 ))"
echo
build-tests/bench/chime_timing 60 2>/dev/null
echo
# The same with a busy loop on every core.
build-tests/bench/chime_timing 60 "$(nproc)" 2>/dev/null
echo
faketime_file=$(mktemp -u)
LD_PRELOAD=$(sed -n 's/^FAKETIME_LIBRARY:FILEPATH=//p' build-tests/CMakeCache.txt) \
  FAKETIME_TIMESTAMP_FILE="$faketime_file" FAKETIME_NO_CACHE=1 DONT_FAKE_MONOTONIC=1 \
  build-tests/bench/clock_step 20
