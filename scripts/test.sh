#!/usr/bin/env bash
# Builds everything and runs every test: a warnings-as-errors build with the unit and Java tests,
# an address/undefined-behaviour sanitizer build, a thread sanitizer build of the C++ tests, and
# bounded libFuzzer runs of the parsers of outside data, one fuzzer per core.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

JOBS=$(nproc)
FUZZ_SECONDS=${FUZZ_SECONDS:-20}
start=$SECONDS
stage() { echo "== $1 ($((SECONDS - start)) s)"; }

stage "release build (warnings as errors)"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANE_WERROR=ON >/dev/null
cmake --build build/release
ctest --test-dir build/release --output-on-failure -j"$JOBS"

stage "sanitizer build (address, undefined)"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORVANE_SANITIZE=ON -DMORVANE_WERROR=ON \
    -DMORVANE_BENCH=OFF >/dev/null
cmake --build build/asan
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build/asan --output-on-failure -j"$JOBS"

stage "thread sanitizer build (C++ tests)"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANE_TSAN=ON -DMORVANE_WERROR=ON \
    -DMORVANE_BENCH=OFF >/dev/null
cmake --build build/tsan
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --test-dir build/tsan --output-on-failure -j"$JOBS"

stage "fuzz build (clang, libFuzzer)"
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DMORVANE_FUZZ=ON -DMORVANE_BENCH=OFF >/dev/null
cmake --build build/fuzz --target fuzzers
find build/fuzz/tests/fuzz -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x | sort |
    xargs -P "$JOBS" -I{} bash scripts/fuzz_one.sh {} "$FUZZ_SECONDS"

stage "done"
