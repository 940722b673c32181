#!/usr/bin/env bash
# Builds everything and runs every test: an optimised (-O3) warnings-as-errors build with the Java
# suites and the secret-wiping checks, a clang address/undefined-behaviour sanitizer build with
# every test and the fuzzers, a thread sanitizer build of the tests that start threads, and bounded
# libFuzzer runs of the parsers of outside data, one fuzzer per core. Prints each stage's time, and a table of them at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
JOBS=$(nproc)
# The fuzz stage's wall time, shared by every fuzzer: each runs FUZZ_BUDGET * cores / fuzzers seconds
# (at least 5), one per core, so a small machine fuzzes for as long as a large one.
FUZZ_BUDGET=${FUZZ_BUDGET:-120}
times=()
stage_name=""
stage_start=$SECONDS
# CPU seconds (user + system) of the finished child processes so far: a stage's CPU time is what
# it would take on one idle core, whatever the load of the machine it ran on.
ticks=$(getconf CLK_TCK)
children_cpu() {
    local stat
    read -r -a stat </proc/$$/stat
    echo $(((stat[15] + stat[16]) / ticks))
}
stage_cpu=$(children_cpu)
# The table of stage times, printed on every exit: a failed stage shows how far the run came.
report() {
    local rc=$?
    if [ "$stage_name" != "done" ]; then
        stage "failed (exit $rc)"
    fi
    echo "Stage times on $JOBS cores (wall, and CPU of all processes):"
    printf '%s\n' "${times[@]}"
    printf '%6d s %7d cpu-s  total\n' $((SECONDS - start)) "$(children_cpu)"
    exit "$rc"
}
trap report EXIT
stage() {
    if [ -n "$stage_name" ]; then
        local cpu
        cpu=$(children_cpu)
        times+=("$(printf '%6d s %7d cpu-s  %s' $((SECONDS - stage_start)) $((cpu - stage_cpu)) "$stage_name")")
    fi
    stage_name=$1
    stage_start=$SECONDS
    stage_cpu=$(children_cpu)
    echo "== $1 ($((SECONDS - start)) s)"
}
# configure DIR BUILD_TYPE FLAGS [cmake options]: the optimisation and debug information of each
# build. Line tables are enough for sanitizer reports and the release build needs none; both keep
# the builds short on a small machine. The test drivers in tests/ and the stand-ins in testbed/ get
# a lower optimisation of their own (MORVANE_TEST_OPTIMIZATION, MORVANE_TESTBED_OPTIMIZATION):
# optimising their long test bodies costs more than it gains.
configure() {
    local dir=$1 type=$2 opt=$3
    shift 3
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "-DCMAKE_C_FLAGS_${type^^}=$opt" \
        "-DCMAKE_CXX_FLAGS_${type^^}=$opt" -DMORVANE_WERROR=ON "$@" >/dev/null
}
# On CI and as root the card bench and the private PC/SC services can run: a test that skipped
# itself for want of root or namespaces there is a failure.
check_skips() {
    if [ "${CI:-}" = true ] || [ "$(id -u)" -eq 0 ]; then
        python3 scripts/check_skips.py "$1"
    fi
}

stage "dependencies"
bash scripts/deps.sh

# The optimised build runs the suites whose result may depend on the optimisation: the Java suites
# over the shipped library, the checks that secrets are wiped. Its C++ unit test binaries
# (MORVANE_UNIT_TESTS) run in the sanitizer build only.
stage "release build (-O3, warnings as errors)"
configure build/release Release "-O3 -DNDEBUG" -DMORVANE_TEST_OPTIMIZATION=-O0 -DMORVANE_TESTBED_OPTIMIZATION=-O1 \
    -DMORVANE_UNIT_TESTS=OFF
cmake --build build/release
stage "release tests"
ctest --test-dir build/release --output-on-failure -j"$JOBS"
check_skips build/release

# One clang build for every C++ test and every fuzzer: the product's code carries libFuzzer's
# coverage hooks, so the fuzzers link the objects the tests run.
stage "sanitizer build (clang, address, undefined, libFuzzer)"
configure build/asan Debug "-O1 -g1" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DMORVANE_SANITIZE=ON -DMORVANE_FUZZ=ON -DMORVANE_BENCH=OFF -DMORVANE_TEST_OPTIMIZATION=-O0 \
    -DMORVANE_TESTBED_OPTIMIZATION=-O1
cmake --build build/asan
stage "sanitizer tests"
# Suites labelled release_only reach no native code under the sanitizers that the others miss. Its
# tests wait part of the time (card bench, pcscd, child programs): twice as many as cores keep the
# cores busy.
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build/asan --output-on-failure -j$((JOBS * 2)) -LE release_only
check_skips build/asan

stage "thread sanitizer build (tests that start threads)"
configure build/tsan RelWithDebInfo "-O1 -g1" -DMORVANE_TSAN=ON -DMORVANE_BENCH=OFF -DMORVANE_TEST_OPTIMIZATION=-O0
cmake --build build/tsan
stage "thread sanitizer tests"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --test-dir build/tsan --output-on-failure -j"$JOBS"
check_skips build/tsan

mapfile -t fuzzers < <(find build/asan/tests/fuzz -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x | sort)
FUZZ_SECONDS=${FUZZ_SECONDS:-$((FUZZ_BUDGET * JOBS / ${#fuzzers[@]}))}
[ "$FUZZ_SECONDS" -ge 5 ] || FUZZ_SECONDS=5
stage "fuzz runs (${#fuzzers[@]} fuzzers, ${FUZZ_SECONDS} s each)"
printf '%s\n' "${fuzzers[@]}" | xargs -P "$JOBS" -I{} bash scripts/fuzz_one.sh {} "$FUZZ_SECONDS"

stage "windows compile (mingw-w64)"
bash scripts/mingw_check.sh

stage "done"
