#!/usr/bin/env bash
# Runs an LV2 plug-in in jalv's console as a client of a private JACK server (the dummy backend,
# no sound card) and feeds it console commands, one a line from stdin; prints what jalv printed.
# A line "wait TEXT" waits (10 s at most) until the JACK ports' description (jack_lsp -l) holds
# TEXT, and prints it: jalv gives JACK the latency the plug-in reports.
# ORVEQ_HOST_PRELOAD, if set, is preloaded into jalv (a sanitizer's runtime, for a sanitized bundle).
# Usage: tools/jalv-console.sh LV2_DIR PLUGIN_URI [jalv options...] < commands
set -euo pipefail
lv2dir="$1" uri="$2"
shift 2

source "$(dirname "$0")/private-jack.sh"

work="$(mktemp -d)"
jalv_pid=""
cleanup() {
    exec 3>&- 2>/dev/null || true
    [ -z "$jalv_pid" ] || { kill "$jalv_pid" 2>/dev/null || true; wait "$jalv_pid" 2>/dev/null || true; }
    stop_jack
    rm -rf "$work"
}
trap cleanup EXIT

start_jack "$work/jackd.log"

mkfifo "$work/commands"
LV2_PATH="$lv2dir" LD_PRELOAD="${ORVEQ_HOST_PRELOAD:-}" ASAN_OPTIONS=detect_leaks=0 \
    jalv -x -n orveq "$@" "$uri" <"$work/commands" >"$work/out" 2>"$work/err" &
jalv_pid=$!
exec 3>"$work/commands"
trap '' PIPE # a jalv that has quit is reported below

while IFS= read -r line; do
    if [ "${line#wait }" != "$line" ]; then
        for _ in $(seq 100); do
            jack_lsp -l >"$work/ports" 2>&1 || true
            grep -qF "${line#wait }" "$work/ports" && break
            sleep 0.1
        done
        cat "$work/ports"
    else
        echo "$line" >&3 || break
    fi
done
exec 3>&-
wait "$jalv_pid" || { cat "$work/err" "$work/jackd.log" >&2; exit 1; }
jalv_pid=""
cat "$work/out"
