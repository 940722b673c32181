#!/usr/bin/env bash
# Compiles the Windows specifics (platform/windows/, the Win32 binding included), the common/
# sources they use and the Windows-only CryptoAPI key stores with mingw-w64, and links a probe of
# the binding against the system libraries.
# Nothing is run: no Windows machine here.
set -euo pipefail
cd "$(dirname "$0")/.."
CXX=${MINGW_CXX:-x86_64-w64-mingw32-g++-posix}
FLAGS=(-std=c++20 -Wall -Wextra -Werror -O1 -I.)
LIBS=(-lole32 -loleaut32 -lwbemuuid -liphlpapi -lwinscard -lshell32 -ladvapi32 -lws2_32)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# The common/ sources the Windows files reach through their includes, transitively: each included
# common/X.h brings common/X*.cpp (Messages.h brings the message tables).
sources=$(find platform/windows -name '*.cpp' | sort)
headers=$(find platform/windows -name '*.h' | sort)
seen=""
queue="$sources $headers"
while [ -n "$queue" ]; do
    next=""
    for file in $queue; do
        for header in $(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"(common\/[^"]*\.h)"/\1/p' "$file"); do
            case " $seen " in *" $header "*) continue ;; esac
            seen="$seen $header"
            next="$next $header"
            base=${header%.h}
            for cpp in "$base".cpp "$base"[A-Z]*.cpp; do
                [ -f "$cpp" ] || continue
                case " $sources " in *" $cpp "*) ;; *) sources="$sources $cpp"; next="$next $cpp" ;; esac
            done
        done
    done
    queue=$next
done

# xargs fails when any compile fails.
printf '%s\n' $sources tests/platform/windows/win32_probe.cpp |
    xargs -P "${JOBS:-$(nproc)}" -I{} sh -c 'src=$1 dir=$2; shift 2; exec "$@" -c "$src" -o "$dir/$(echo "$src" | tr / _).o"' \
        sh {} "$out" "$CXX" "${FLAGS[@]}"
# The Windows call sites in the layers above, whose layers are not built for Windows here: syntax only.
for src in filestore/CryptoCom.cpp tokens/SCardProvider.cpp; do
    "$CXX" "${FLAGS[@]}" -fsyntax-only "$src"
done
# The CryptoAPI key stores of the Windows build and their wiring into the provider core: compiled,
# not linked (the layers below them are not built for Windows here).
mkdir -p "$out/csp"
printf '%s\n' csp/SignalComContainer.cpp csp/ViPNetContainer.cpp csp/ViPNetContainerName.cpp csp/DigestVipNet.cpp \
    csp/WindowsCspStores.cpp csp/CryptoApiServices.cpp csp/CryptoProContainer.cpp provider/CspServices.cpp \
    provider/AvailableCrypto.cpp provider/DigestEngineFactory.cpp provider/VerifySignFactories.cpp \
    provider/CryptoEngine.cpp |
    xargs -P "${JOBS:-$(nproc)}" -I{} sh -c 'src=$1 dir=$2; shift 2; exec "$@" -c "$src" -o "$dir/$(echo "$src" | tr / _).o"' \
        sh {} "$out/csp" "$CXX" "${FLAGS[@]}"
"$CXX" -o "$out/win32_probe.exe" "$out"/*.o "${LIBS[@]}"
echo "mingw-w64: $(echo $sources | wc -w) sources compiled, probe linked; $(ls "$out/csp" | wc -l) CryptoAPI store sources compiled"
