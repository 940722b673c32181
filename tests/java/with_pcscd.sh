#!/bin/sh
# Runs the command beside a private PC/SC service without readers, in mount and network
# namespaces of its own, and stops the service by its pid. Needs root: exits 77 (skipped) without.
if [ "$(id -u)" != 0 ] || ! command -v unshare >/dev/null 2>&1; then
    echo "SKIPPED: a private pcscd needs root and unshare"
    exit 77
fi
PCSCD=$(command -v pcscd || echo /usr/sbin/pcscd)
exec unshare -m -n --propagation private sh -c '
    pcscd=$1; shift
    mkdir -p /run/pcscd && mount -t tmpfs tmpfs /run/pcscd || { echo "SKIPPED: cannot mount /run/pcscd"; exit 77; }
    conf=$(mktemp -d)
    "$pcscd" --foreground --config "$conf" >"$conf.log" 2>&1 &
    pid=$!
    i=0
    while [ ! -S /run/pcscd/pcscd.comm ] && [ $i -lt 150 ]; do sleep 0.1; i=$((i + 1)); done
    if [ ! -S /run/pcscd/pcscd.comm ]; then cat "$conf.log"; kill $pid; exit 1; fi
    "$@"
    rc=$?
    kill $pid
    wait $pid 2>/dev/null
    rm -rf "$conf" "$conf.log"
    exit $rc' sh "$PCSCD" "$@"
