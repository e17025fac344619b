# shellcheck shell=bash
# Sourced by the scripts that run the Standalone in a real X window: a virtual display (Xvfb with
# openbox as window manager) and the application on it with a HOME of its own.
#   start_display               starts both and exports DISPLAY
#   set_refresh HZ              gives the display a mode of its size that refreshes HZ times a
#                               second (Xvfb's own reports no rate; needs xrandr)
#   start_standalone APP [NAME] starts APP, waits for its window (named NAME, "ORV EQ" unless
#                               given); sets app_pid and window
#   stop_display                ends all that was started (call it from an EXIT trap)
# $app_home is the application's HOME; what it prints on standard error is in $app_home/stderr.

started_pids=()
app_home="$(mktemp -d)" # the Standalone keeps its settings here, not in the user's home
screen_w=1400
screen_h=900

start_display() {
    # Never :0, which JUCE in programs without DISPLAY falls back to: tests running beside this
    # one would lose their display when it ends. Xvfb writes the number once it accepts
    # connections, or ends at once where another server has it.
    local n pid
    for n in $(seq 90 140); do
        Xvfb ":$n" -displayfd 3 -screen 0 "${screen_w}x${screen_h}x24" -noreset -nolisten tcp \
            3>"$app_home/display" 2>/dev/null &
        pid=$!
        for _ in $(seq 100); do
            [ -s "$app_home/display" ] && break
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        [ -s "$app_home/display" ] && break
    done
    started_pids+=("$pid")
    [ -s "$app_home/display" ] || { echo "virtual display: Xvfb did not start" >&2; return 1; }
    DISPLAY=":$(head -1 "$app_home/display")"
    export DISPLAY
    openbox >/dev/null 2>&1 &
    started_pids+=($!)
    sleep 1
}

# The mode's timings give the rate: dot clock = rate x total width x total height.
set_refresh() {
    local w=$screen_w h=$screen_h ht=$((screen_w + 160)) vt=$((screen_h + 30)) clock
    clock="$(awk -v hz="$1" -v pixels=$((ht * vt)) 'BEGIN { printf "%.4f", hz * pixels / 1e6 }')"
    xrandr --newmode refresh "$clock" $w $((w + 40)) $((w + 80)) $ht $h $((h + 3)) $((h + 6)) $vt
    xrandr --addmode screen refresh
    xrandr --output screen --mode refresh
}

start_standalone() {
    HOME="$app_home" "$1" >/dev/null 2>"$app_home/stderr" &
    app_pid=$!
    started_pids+=("$app_pid")
    window=""
    for _ in $(seq 100); do
        window="$(xdotool search --name "${2:-ORV EQ}" 2>/dev/null | head -1 || true)"
        [ -n "$window" ] && return 0
        sleep 0.2
    done
    echo "virtual display: no ${2:-ORV EQ} window appeared" >&2
    return 1
}

stop_display() {
    # Newest first: the application, then the window manager, then the display.
    local i
    for ((i = ${#started_pids[@]} - 1; i >= 0; i--)); do
        kill "${started_pids[i]}" 2>/dev/null || true
        wait "${started_pids[i]}" 2>/dev/null || true
    done
    rm -rf "$app_home"
}
