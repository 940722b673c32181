#!/usr/bin/env bash
# Builds the deliverables and shows the library at work through the bank client's Java classes.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# The release build of scripts/test.sh: optimised, without debug information.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release
echo "Built:"
find build/release -maxdepth 3 -name 'lib*.so' -not -path 'build/release/tests/*' -printf '  %p (%s bytes)\n'
echo
echo "Java demo (java -Xcheck:jni, the client's classes from testbed/java):"
# The demo's file key store signs through a CryptoCom library. None is installed here: the demo takes
# the build of libMorvane.so made for the tests, which accepts the stand-in of testbed/ccom, with that
# stand-in on the library path. Without them the demo says the file key store is not available.
library=build/release
if [ -f build/release/tests/java/standin/libMorvane.so ]; then
    library=build/release/tests/java/standin
    export LD_LIBRARY_PATH="$PWD/build/release/testbed/ccom/ccom35${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
fi
java -Xcheck:jni -Djava.library.path=$library -cp build/release/java/testbed com.zarmo.signer.demo.Demo
