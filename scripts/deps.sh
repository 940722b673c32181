#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need; a warm machine installs nothing.
set -euo pipefail
PACKAGES=(
    cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev
    openssl libssl-dev libengine-gost-openssl gostsum libbotan-2-dev
    libtinyxml2-dev pcscd libpcsclite-dev pcsc-tools vsmartcard-vpcd
    openjdk-17-jdk-headless
    libp11-kit-dev softhsm2 p11-kit opensc
    libgcrypt20-dev nettle-dev libgmp-dev libmbedtls-dev
    rhash librhash-dev
    libxml2-utils python3 asn1c
    g++-mingw-w64-x86-64-posix
)
missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi
