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
# configure DIR BUILD_TYPE FLAGS [cmake options]: the optimisation and debug information of each
# build. Line tables are enough for sanitizer reports and the release build needs none; both keep
# the builds short on a small machine.
configure() {
    local dir=$1 type=$2 opt=$3
    shift 3
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "-DCMAKE_C_FLAGS_${type^^}=$opt" \
        "-DCMAKE_CXX_FLAGS_${type^^}=$opt" -DMORVANE_WERROR=ON "$@" >/dev/null
}

stage "release build (warnings as errors)"
configure build/release RelWithDebInfo "-O2 -DNDEBUG"
cmake --build build/release
ctest --test-dir build/release --output-on-failure -j"$JOBS"

stage "sanitizer build (address, undefined)"
configure build/asan Debug "-O0 -g1" -DMORVANE_SANITIZE=ON -DMORVANE_BENCH=OFF
cmake --build build/asan
# LeakSanitizer's tracer can crash at exit on a loaded machine ("Tracer caught signal 11") after
# the test itself passed: a failing test runs once more, so only a repeated failure fails the run.
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build/asan --output-on-failure -j"$JOBS" --repeat until-pass:2

stage "thread sanitizer build (C++ tests)"
configure build/tsan RelWithDebInfo "-O1 -g1" -DMORVANE_TSAN=ON -DMORVANE_BENCH=OFF
cmake --build build/tsan
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --test-dir build/tsan --output-on-failure -j"$JOBS"

stage "fuzz build (clang, libFuzzer)"
configure build/fuzz RelWithDebInfo "-O1 -g1" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DMORVANE_FUZZ=ON -DMORVANE_WERROR=OFF -DMORVANE_BENCH=OFF
cmake --build build/fuzz --target fuzzers
find build/fuzz/tests/fuzz -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x | sort |
    xargs -P "$JOBS" -I{} bash scripts/fuzz_one.sh {} "$FUZZ_SECONDS"

stage "windows compile (mingw-w64)"
bash scripts/mingw_check.sh

stage "done"
