#!/usr/bin/env bash
# Builds the deliverables and shows the library at work through the bank client's Java classes.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release
echo "Built:"
find build/release -maxdepth 3 -name 'lib*.so' -not -path 'build/release/tests/*' -printf '  %p (%s bytes)\n'
echo
echo "Java demo (java -Xcheck:jni, the client's classes from testbed/java):"
java -Xcheck:jni -Djava.library.path=build/release -cp build/release/java/testbed com.zarmo.signer.demo.Demo
