#!/usr/bin/env bash
# Builds the deliverables and shows the library at work through the bank client's Java classes.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# The release build of scripts/test.sh, configured with its options so that the two share
# build/release: optimised, without debug information, warnings as errors.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_C_FLAGS_RELEASE=-O3 -DNDEBUG" \
    "-DCMAKE_CXX_FLAGS_RELEASE=-O3 -DNDEBUG" -DMORVANE_WERROR=ON -DMORVANE_TEST_OPTIMIZATION=-O0 \
    -DMORVANE_TESTBED_OPTIMIZATION=-O1 -DMORVANE_UNIT_TESTS=OFF >/dev/null
# Only what the demo runs: the product libraries and, where this machine has what they need (a JDK,
# vsmartcard), the Java classes, the test build of libMorvane.so with the ccom35 CryptoCom stand-in
# and its entropy library, and the card-bench launcher.
targets=(Morvane vardo)
for target in java_classes MorvaneStandins ccom_standin_ccom35 scbrng_standin java_card_bench; do
    if ninja -C build/release -t query "$target" >/dev/null 2>&1; then
        targets+=("$target")
    fi
done
cmake --build build/release --target "${targets[@]}"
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

echo
echo "Token demo (the ZO_VED K token on the built libvardo.so):"
# A private pcscd with the Vizizo card model in its first reader, in namespaces of the launcher's
# own; the launcher stops the daemon by its pid when the demo ends.
if [ "$(id -u)" -ne 0 ]; then
    echo "Skipped: the private PC/SC service and its virtual reader need root (namespaces, mounts)."
elif [ ! -x build/release/tests/java/java_card_bench ]; then
    echo "Skipped: the card bench launcher was not built (no JDK or no vsmartcard)."
else
    status=0
    build/release/tests/java/java_card_bench --vizizo 12345678 87654321 "Vizizo Reader" \
        java -Xcheck:jni -Djava.library.path=build/release -cp build/release/java/testbed \
        com.zarmo.signer.demo.TokenDemo "$PWD/build/release/module" 12345678 || status=$?
    if [ "$status" -eq 77 ]; then
        echo "Skipped: the card bench is not available here."
    elif [ "$status" -ne 0 ]; then
        exit "$status"
    fi
fi
