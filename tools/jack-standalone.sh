#!/usr/bin/env bash
# Runs the Standalone as a client of a private JACK server (the dummy backend, so no sound card
# is needed) on a virtual display, plays a tone through it from another client and checks that
# it comes back through the band the Standalone's saved settings hold.
# Usage: tools/jack-standalone.sh PROBE [path to the Standalone application]
set -euo pipefail
cd "$(dirname "$0")/.."

probe="$1"
app="${2:-build/ORVEQ_artefacts/Release/Standalone/ORV EQ}"
source tools/virtual-display.sh

# A server of its own, which neither a user's JACK nor another test run can reach.
export JACK_DEFAULT_SERVER="orveq-test-$$" JACK_NO_START_SERVER=1
jack_pid=""
cleanup() {
    [ "${ok:-}" = 1 ] || { cat "$app_home/stderr" "$app_home/jackd.log" >&2 2>/dev/null || true; }
    stop_display
    if [ -n "$jack_pid" ]; then
        kill "$jack_pid" 2>/dev/null || true
        wait "$jack_pid" 2>/dev/null || true
    fi
}
trap cleanup EXIT

start_display
jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 48000 -p 256 >"$app_home/jackd.log" 2>&1 &
jack_pid=$!
for _ in $(seq 50); do
    jack_lsp >/dev/null 2>&1 && break
    sleep 0.2
done

mkdir -p "$app_home/.config"
"$probe" settings "$app_home/.config/ORV EQ.settings"
start_standalone "$app"
"$probe" measure && ok=1
