#!/usr/bin/env bash
# Runs one libFuzzer binary for a bounded time over its seed corpus; prints the tail of its log on
# a finding and fails.
set -euo pipefail
fuzzer=$1
seconds=$2
name=$(basename "$fuzzer")
corpus=$(mktemp -d)
trap 'rm -rf "$corpus" "$corpus.log"' EXIT
seeds=tests/fuzz/corpus/$name
[ -d "$seeds" ] || seeds=""
# A finding is written beside the fuzzer, not into the current folder.
artifacts=$(dirname "$fuzzer")/artifacts
mkdir -p "$artifacts"
if ! "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
    -artifact_prefix="$artifacts/$name-" "$corpus" $seeds 2>"$corpus.log"; then
    echo "-- $name: FAILED"
    tail -n 60 "$corpus.log"
    exit 1
fi
echo "-- $name (${seconds}s): $(grep -E '^#[0-9]+' "$corpus.log" | tail -n 1 | awk '{print $1, $2}')"
