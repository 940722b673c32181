#!/usr/bin/env bash
# Fails on a project include that goes up a layer or sideways:
# common <- pki <- provider <- {tokens, filestore, csp} <- jni, with the platform specifics beside
# the provider; each shared C core (GOST, SHA) includes only itself, and the module only itself and
# the shared C cores.
set -euo pipefail
root=${1:-$(dirname "$0")/../..}
cd "$root"

allowed() {
    case "$1" in
        pki/gostcore | pki/shacore) echo "$1" ;;
        common) echo "common" ;;
        pki) echo "common pki pki/gostcore pki/shacore" ;;
        provider) echo "common pki provider" ;;
        # Windows and macOS specifics serve the key stores from beside the provider.
        platform) echo "common pki provider platform" ;;
        tokens | filestore | csp) echo "common pki provider platform $1" ;;
        jni) echo "common pki provider platform tokens filestore csp jni" ;;
        module) echo "module pki/gostcore pki/shacore" ;;
    esac
}

status=0
for layer in pki/gostcore pki/shacore common pki provider tokens filestore csp platform jni module; do
    [ -d "$layer" ] || continue
    ok=$(allowed "$layer")
    exclude=()
    # The shared C cores are layers of their own: skip them when checking pki.
    [ "$layer" = pki ] && exclude=(--exclude-dir=gostcore --exclude-dir=shacore)
    while IFS=: read -r file target; do
        top=${target%%/*}
        [[ "$target" == pki/gostcore/* || "$target" == pki/shacore/* ]] && top=${target%/*}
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
