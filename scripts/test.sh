#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Tests that need a display start
# their own X server. The player's tests run once more under ThreadSanitizer, and the
# settings loader is fuzzed for a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
ctest --test-dir build --output-on-failure -j "$(nproc)"

threaded_tests=(chime_engine_test)
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build build-tsan -j "$(nproc)" --target "${threaded_tests[@]}"
ctest --test-dir build-tsan --output-on-failure -j "$(nproc)" \
  -R "^($(IFS='|'; echo "${threaded_tests[*]}"))\$"

CXX=clang++ cmake -S . -B build-fuzz -DTOLVANE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all" \
  >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target settings_load_fuzzer
ctest --test-dir build-fuzz --output-on-failure
