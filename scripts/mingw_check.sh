#!/usr/bin/env bash
# Compiles the Windows specifics (platform/windows/, the Win32 binding included), the common/
# sources they use and the Windows-only CryptoAPI key stores with mingw-w64, and links a probe of
# the binding against the system libraries; checks the syntax of every other file of the core with a
# Windows branch under mingw-w64.
# Nothing is run: no Windows machine here.
set -euo pipefail
cd "$(dirname "$0")/.."
CXX=${MINGW_CXX:-x86_64-w64-mingw32-g++-posix}
export CC=${MINGW_CC:-x86_64-w64-mingw32-gcc-posix}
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
# The CryptoAPI key stores of the Windows build and their wiring into the provider core: compiled,
# not linked (the layers below them are not built for Windows here).
csp_sources="csp/SignalComContainer.cpp csp/ViPNetContainer.cpp csp/ViPNetContainerName.cpp csp/DigestVipNet.cpp
    csp/WindowsCspStores.cpp csp/CryptoApiServices.cpp csp/CryptoProContainer.cpp provider/CspServices.cpp
    provider/AvailableCrypto.cpp provider/DigestEngineFactory.cpp provider/VerifySignFactories.cpp
    provider/CryptoEngine.cpp"
mkdir -p "$out/csp"
printf '%s\n' $csp_sources |
    xargs -P "${JOBS:-$(nproc)}" -I{} sh -c 'src=$1 dir=$2; shift 2; exec "$@" -c "$src" -o "$dir/$(echo "$src" | tr / _).o"' \
        sh {} "$out/csp" "$CXX" "${FLAGS[@]}"

# Every other file of the core (module/ and tests/ apart) with a Windows branch: syntax only, its
# layers not being built for Windows here; a header on its own. Of the headers from outside they
# see the PKCS#11 header of p11-kit alone (no other Linux header), and JNI's with a Windows jni_md.h
# of the project's (testbed/winjdk): the JDK here carries the Linux one only.
compiled=" $(echo $sources $csp_sources) "
branched=$(find . \( -path ./module -o -path ./tests -o -path './build*' -o -path './.*' \) -prune -o -type f \
        \( -name '*.cpp' -o -name '*.c' -o -name '*.h' \) -print | sed 's|^\./||' | sort |
    xargs grep -lE '^[[:space:]]*#[[:space:]]*(if|ifdef|ifndef|elif)\b.*(_WIN32|_WIN64|\bWIN32\b)' || true)
syntax_only=""
for file in $branched; do
    case "$compiled" in *" $file "*) ;; *) syntax_only="$syntax_only $file" ;; esac
done
javac_path=$(command -v javac || true)
jdk=${JAVA_HOME:-$([ -n "$javac_path" ] && dirname "$(dirname "$(readlink -f "$javac_path")")")}
if [ ! -f "$jdk/include/jni.h" ] || [ ! -d /usr/include/p11-kit-1 ]; then
    echo "mingw-w64: no JDK (jni.h) or no p11-kit headers (scripts/deps.sh installs both)" >&2
    exit 1
fi
mkdir -p "$out/include"
ln -s /usr/include/p11-kit-1 "$out/include/p11-kit-1"
printf '%s\n' $syntax_only |
    xargs -P "${JOBS:-$(nproc)}" -I{} sh -c 'src=$1; shift; case $src in
            *.h) exec "$@" -x c++ -fsyntax-only -include "$src" /dev/null ;;
            *.c) exec "${CC}" -std=c11 -Wall -Wextra -Werror -I. -fsyntax-only "$src" ;;
            *) exec "$@" -fsyntax-only "$src" ;;
        esac' sh {} "$CXX" "${FLAGS[@]}" -I"$out/include" -Itestbed/winjdk -I"$jdk/include"
"$CXX" -o "$out/win32_probe.exe" "$out"/*.o "${LIBS[@]}"
echo "mingw-w64: $(echo $sources | wc -w) sources compiled, probe linked; $(ls "$out/csp" | wc -l) CryptoAPI store sources compiled"
echo "mingw-w64: the other files with a Windows branch, syntax only:" $syntax_only
