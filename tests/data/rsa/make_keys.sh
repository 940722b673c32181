#!/usr/bin/env bash
# Makes the RSA key fixtures of the module's RSA tests with OpenSSL: every modulus size of the
# library (1024 to 2048 bits in steps of 256) with the public exponents 3, 10001 (decimal) and
# 65537, and keys of other sizes the library accepts (odd bit and limb counts, the largest) with
# 65537 for its Montgomery code. Run once from this folder; the outputs are committed.
set -euo pipefail
cd "$(dirname "$0")"
for bits in 1024 1280 1536 1792 2048; do
    for e in 3 10001 65537; do
        openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:$bits -pkeyopt rsa_keygen_pubexp:$e \
            -out "k${bits}_${e}.pem" 2>/dev/null
    done
done
for bits in 777 1000 1100 2047 4096; do
    openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:$bits -out "k${bits}_65537.pem" 2>/dev/null
done
