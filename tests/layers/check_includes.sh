#!/usr/bin/env bash
# Fails on a project include that goes up a layer or sideways:
# common <- pki <- provider <- {tokens, filestore, csp} <- jni; the GOST cores include only
# themselves, and the module only itself and the GOST cores.
set -euo pipefail
root=${1:-$(dirname "$0")/../..}
cd "$root"

allowed() {
    case "$1" in
        pki/gostcore) echo "pki/gostcore" ;;
        common) echo "common" ;;
        pki) echo "common pki pki/gostcore" ;;
        provider) echo "common pki provider" ;;
        tokens | filestore | csp) echo "common pki provider $1" ;;
        platform) echo "common pki provider tokens filestore csp platform" ;;
        jni) echo "common pki provider tokens filestore csp jni" ;;
        module) echo "module pki/gostcore" ;;
    esac
}

status=0
for layer in pki/gostcore common pki provider tokens filestore csp platform jni module; do
    [ -d "$layer" ] || continue
    ok=$(allowed "$layer")
    while IFS= read -r file; do
        # pki/gostcore is its own layer: skip it when checking pki.
        if [ "$layer" = pki ] && [[ "$file" == pki/gostcore/* ]]; then
            continue
        fi
        while IFS= read -r target; do
            top=${target%%/*}
            [[ "$target" == pki/gostcore/* ]] && top=pki/gostcore
            # Only includes of project folders are checked; system and library headers pass.
            [ -d "$top" ] || continue
            if [[ " $ok " != *" $top "* ]]; then
                echo "$file includes $target: $layer may include only: $ok"
                status=1
            fi
        done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
    done < <(find "$layer" -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) | sort)
done
[ $status -eq 0 ] && echo "includes follow the layers"
exit $status
