#!/usr/bin/env bash
# Measures the clock: against xclock (CPU, start-up, memory), the cost of one tick, and how
# late scheduled chimes come. Takes about ten minutes; run it on an otherwise idle machine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test x11-apps valgrind
scripts/build.sh -DBUILD_TESTING=ON -DTOLVANE_BENCH=ON >/dev/null

build/bench/compare_xclock 60 11
echo
build/bench/tick_cost 20000
instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null build/bench/tick_cost "$1" 2>&1 |
    awk '/Collected/ {n = $NF} END {print n}'
}
few=$(instructions 1000)
many=$(instructions 3000)
echo "instructions per tick with redraw: $(( (many - few) / 2000 ))"
echo
build/bench/chime_timing 60 2>/dev/null
