#!/usr/bin/env bash
# How much CPU the Standalone application uses on its own while its editor is open and nothing
# happens: a real X window on a virtual display, no audio device needed, all its threads counted.
# Usage: tools/idle-cpu.sh [path to the Standalone application] [seconds, default 20]
set -euo pipefail
cd "$(dirname "$0")/.."

app="${1:-build/ORVEQ_artefacts/Release/Standalone/ORV EQ}"
seconds="${2:-${IDLE_SECONDS:-20}}"
[ -x "$app" ] || { echo "idle-cpu: no application at $app (build it first)" >&2; exit 1; }

source tools/packages.sh
ensure_packages xvfb openbox xdotool

source tools/virtual-display.sh
trap stop_display EXIT

# Two cores: a compiler running beside it would slow the editor's timers and skew the share.
if pgrep -x cc1plus >/dev/null; then
    echo "idle-cpu: waiting for the running compilers to finish" >&2
    while pgrep -x cc1plus >/dev/null; do sleep 10; done
fi

start_display
start_standalone "$app"
sleep 3 # past start-up work

# utime + stime of all the process's threads, in clock ticks. The name field "(ORV EQ)" holds a
# space, so the fields are counted from after its closing parenthesis: state is the first.
ticks() {
    local stat fields
    stat="$(<"/proc/$app_pid/stat")"
    read -ra fields <<<"${stat##*) }"
    echo $((fields[11] + fields[12]))
}

before="$(ticks)"
start="$(date +%s.%N)"
sleep "$seconds"
after="$(ticks)"
end="$(date +%s.%N)"

awk -v used=$((after - before)) -v hz="$(getconf CLK_TCK)" -v start="$start" -v end="$end" -v seconds="$seconds" \
    'BEGIN { printf "idle editor: %.1f%% of one core over %s s (%d ticks)\n", 100 * used / hz / (end - start), seconds, used }'
