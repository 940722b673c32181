#!/usr/bin/env bash
# Fails on a project include that goes up a layer or sideways:
# common <- pki <- provider <- {tokens, filestore, csp} <- jni, with the platform specifics beside
# the provider; the GOST cores include only themselves, and the module only itself and the GOST cores.
set -euo pipefail
root=${1:-$(dirname "$0")/../..}
cd "$root"

allowed() {
    case "$1" in
        pki/gostcore) echo "pki/gostcore" ;;
        common) echo "common" ;;
        pki) echo "common pki pki/gostcore" ;;
        provider) echo "common pki provider" ;;
        # Windows and macOS specifics serve the key stores from beside the provider.
        platform) echo "common pki provider platform" ;;
        tokens | filestore | csp) echo "common pki provider platform $1" ;;
        jni) echo "common pki provider platform tokens filestore csp jni" ;;
        module) echo "module pki/gostcore" ;;
    esac
}

status=0
for layer in pki/gostcore common pki provider tokens filestore csp platform jni module; do
    [ -d "$layer" ] || continue
    ok=$(allowed "$layer")
    exclude=()
    # pki/gostcore is its own layer: skip it when checking pki.
    [ "$layer" = pki ] && exclude=(--exclude-dir=gostcore)
    while IFS=: read -r file target; do
        top=${target%%/*}
        [[ "$target" == pki/gostcore/* ]] && top=pki/gostcore
        # Only includes of project folders are checked; system and library headers pass.
        [ -d "$top" ] || continue
        if [[ " $ok " != *" $top "* ]]; then
            echo "$file includes $target: $layer may include only: $ok"
            status=1
        fi
    done < <(grep -rHo "${exclude[@]}" --include='*.c' --include='*.cpp' --include='*.h' --include='*.hpp' \
                 -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*"' "$layer" |
             sed -E 's/^([^:]*):.*"([^"]*)"$/\1:\2/' || true)
done
[ $status -eq 0 ] && echo "includes follow the layers"
exit $status
