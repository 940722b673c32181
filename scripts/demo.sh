#!/usr/bin/env bash
# Builds the deliverables and shows the library at work.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release
echo "Built:"
find build/release -maxdepth 3 -name 'lib*.so' -printf '  %p (%s bytes)\n'
