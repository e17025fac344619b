#!/usr/bin/env bash
# How much CPU the Standalone application uses on its own while its editor is open and nothing
# happens: a real X window on a virtual display, no audio device needed, all its threads counted.
# Then the same for a bare JUCE window of the editor's size (build/bench/idle_window, or
# $IDLE_WINDOW), when it is built: JUCE's own share, below which the editor cannot go.
# A monitor reports its refresh rate and JUCE ticks each window at it; Xvfb reports none, and JUCE
# then ticks at 100 Hz. So the virtual display gets a mode at $IDLE_REFRESH Hz, 60 unless given, as
# a common monitor has; IDLE_REFRESH=none keeps Xvfb's own.
# Usage: tools/idle-cpu.sh [path to the Standalone application] [seconds, default 20]
set -euo pipefail
cd "$(dirname "$0")/.."

app="${1:-build/ORVEQ_artefacts/Release/Standalone/ORV EQ}"
seconds="${2:-${IDLE_SECONDS:-20}}"
bare="${IDLE_WINDOW:-build/bench/idle_window}"
refresh="${IDLE_REFRESH:-60}"
[ -x "$app" ] || { echo "idle-cpu: no application at $app (build it first)" >&2; exit 1; }

source tools/packages.sh
ensure_packages xvfb openbox xdotool x11-xserver-utils

source tools/virtual-display.sh
trap stop_display EXIT

# Two cores: a compiler running beside it would slow the editor's timers and skew the share.
if pgrep -x cc1plus >/dev/null; then
    echo "idle-cpu: waiting for the running compilers to finish" >&2
    while pgrep -x cc1plus >/dev/null; do sleep 10; done
fi

# utime + stime of all the process's threads, in clock ticks. The name field "(ORV EQ)" holds a
# space, so the fields are counted from after its closing parenthesis: state is the first.
ticks() {
    local stat fields
    stat="$(<"/proc/$app_pid/stat")"
    read -ra fields <<<"${stat##*) }"
    echo $((fields[11] + fields[12]))
}

# measure LABEL APP [WINDOW NAME]: the share of one core APP uses over the seconds, once its window is up
measure() {
    start_standalone "$2" "${3:-}"
    sleep 3 # past start-up work
    local before start after end
    before="$(ticks)"
    start="$(date +%s.%N)"
    sleep "$seconds"
    after="$(ticks)"
    end="$(date +%s.%N)"
    kill "$app_pid"
    wait "$app_pid" 2>/dev/null || true
    awk -v label="$1" -v used=$((after - before)) -v hz="$(getconf CLK_TCK)" -v start="$start" -v end="$end" \
        -v seconds="$seconds" \
        'BEGIN { printf "%s: %.1f%% of one core over %s s (%d ticks)\n", label, 100 * used / hz / (end - start), seconds, used }'
}

start_display
if [ "$refresh" = none ]; then
    shown="no refresh rate"
else
    set_refresh "$refresh"
    shown="$refresh Hz"
fi
measure "idle editor, display at $shown" "$app"
if [ -x "$bare" ]; then
    measure "bare JUCE window, display at $shown" "$bare" "JUCE idle window"
fi
