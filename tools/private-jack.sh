# Sourced by the scripts that need a JACK server of their own: start_jack LOG starts one on the
# dummy backend (no sound card) under a name no user's JACK or other test run uses, and waits
# until clients reach it; stop_jack stops it by its PID.
start_jack() {
    export JACK_DEFAULT_SERVER="orveq-test-$$" JACK_NO_START_SERVER=1
    jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 48000 -p 256 >"$1" 2>&1 &
    jack_pid=$!
    for _ in $(seq 50); do
        jack_lsp >/dev/null 2>&1 && break
        sleep 0.2
    done
}

stop_jack() {
    if [ -n "${jack_pid:-}" ]; then
        kill "$jack_pid" 2>/dev/null || true
        wait "$jack_pid" 2>/dev/null || true
        jack_pid=""
    fi
}
