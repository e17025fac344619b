#!/bin/sh
# Runs an arm64 program under qemu-user, as CMake's emulator for a cross build.
# The loader is the multiarch one (libc6:arm64), the same build as the libc it then loads from
# /usr/lib/aarch64-linux-gnu: the cross sysroot's older loader beside that libc corrupts glibc's
# thread lists, which hangs pthread_create and leaves forked children spinning. `-L /` keeps
# qemu from taking a loader from any other prefix.
# The program runs in a session of its own and whatever is left of that session is stopped, so
# nothing it forks can outlive the run.
setsid qemu-aarch64 -L / "$@" &
session=$!
wait "$session"
status=$?
pkill -KILL -s "$session" 2>/dev/null
exit "$status"
