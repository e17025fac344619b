#!/usr/bin/env bash
# Opens the Standalone application in a real X window on a virtual display (Xvfb with a window
# manager), adds a band with a double-click on the display, drags it, checks that its node is
# drawn where it was dropped and saves a screenshot.
# Usage: tools/screenshot.sh [out.png] [path to the Standalone application]
set -euo pipefail
cd "$(dirname "$0")/.."

out="${1:-build/snapshots/standalone-window.png}"
app="${2:-build/ORVEQ_artefacts/Release/Standalone/ORV EQ}"
source tools/virtual-display.sh

cleanup() {
    # What the application printed (sanitizer reports among it) is shown when the check failed.
    [ "${ok:-}" = 1 ] || cat "$app_home/stderr" >&2 2>/dev/null || true
    stop_display
}
trap cleanup EXIT

start_display
start_standalone "$app"
sleep 2 # let the editor paint a few frames

# Pixel (x, y) of a window as "r g b".
pixel() {
    xwd -id "$window" -silent | xwdtopnm 2>/dev/null | pnmcut -left "$1" -top "$2" -width 1 -height 1 \
        | pnmtoplainpnm | tail -n +4 | xargs
}

# Waits up to ten seconds for the pixel at (x, y) to become band 1's colour (a slow build, such
# as a sanitized one on a busy machine, takes its time); prints the colour last seen.
band1="79 209 197"
await_band1() {
    local seen
    for _ in $(seq 40); do
        seen="$(pixel "$1" "$2")"
        [ "$seen" = "$band1" ] && break
        sleep 0.25
    done
    echo "$seen"
}

eval "$(xdotool getwindowgeometry --shell "$window")"
x=$((WIDTH / 2)); y=$((HEIGHT / 2 - 40))
# The node of band 1 (its colour below the number) where it was added, then where the drag ended.
# A slow build on a busy machine can take the two clicks for two single ones: then again.
for _ in 1 2 3; do
    xdotool mousemove --window "$window" "$x" "$y" click --repeat 2 --delay 80 1
    added="$(await_band1 "$x" $((y + 6)))"
    [ "$added" = "$band1" ] && break
    sleep 0.6
done
if [ "$added" != "$band1" ]; then
    echo "screenshot: expected a new band 1 at the double-click, found colour $added" >&2
    exit 1
fi
sleep 0.6 # past the double-click time, so that the press is a click of its own
xdotool mousemove --window "$window" "$x" "$y" mousedown 1 \
    mousemove --window "$window" $((x + 60)) $((y - 30)) mousemove --window "$window" $((x + 120)) $((y - 60)) mouseup 1
xdotool mousemove --window "$window" $((x + 120)) $((y + 150))
node="$(await_band1 $((x + 120)) $((y - 60 + 6)))"
mkdir -p "$(dirname "$out")"
xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng > "$out"
echo "screenshot: $out"
[ "$node" = "$band1" ] && ok=1
if [ "$node" != "$band1" ]; then
    echo "screenshot: expected band 1's node at the drop point, found colour $node" >&2
    exit 1
fi
