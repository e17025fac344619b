#!/bin/sh
# Runs an arm64 program under qemu-user, as CMake's emulator for a cross build. Under qemu a JUCE
# program can leave a forked child spinning after it has returned, so the program runs in a
# session of its own and whatever is left of that session is stopped.
setsid qemu-aarch64 -L /usr/aarch64-linux-gnu "$@" &
session=$!
wait "$session"
status=$?
pkill -KILL -s "$session" 2>/dev/null
exit "$status"
