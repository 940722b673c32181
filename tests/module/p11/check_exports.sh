#!/usr/bin/env bash
# check_exports.sh LIBRARY LIST: the dynamic symbols LIBRARY defines are exactly those of LIST.
set -euo pipefail
library=$1
list=$2
actual=$(nm -D --defined-only "$library" | awk '{print $3}' | LC_ALL=C sort)
expected=$(grep -v '^#' "$list" | LC_ALL=C sort)
if [ "$actual" != "$expected" ]; then
    echo "exports of $library differ from $list (< expected, > actual):"
    diff <(echo "$expected") <(echo "$actual") || true
    exit 1
fi
echo "$(echo "$actual" | wc -l) dynamic symbols as listed"
