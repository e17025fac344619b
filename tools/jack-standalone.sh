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
source tools/private-jack.sh

cleanup() {
    [ "${ok:-}" = 1 ] || { cat "$app_home/stderr" "$app_home/jackd.log" >&2 2>/dev/null || true; }
    stop_display
    stop_jack
}
trap cleanup EXIT

start_display
start_jack "$app_home/jackd.log"

mkdir -p "$app_home/.config"
"$probe" settings "$app_home/.config/ORV EQ.settings"
start_standalone "$app"
"$probe" measure && ok=1
