# shellcheck shell=bash
# Sourced by the test scripts that start servers and clients of their own.
#
# end_processes PID...: asks each to end (SIGTERM), gives them 3 s together,
# then kills what is left. A client can hang in its own SIGTERM handler (seen:
# jack_metro once its JACK server had gone), and a test script waiting for it
# would never end.
end_processes() {
    local pid alive
    for pid in "$@"; do kill "$pid" 2>/dev/null || true; done
    for _ in $(seq 30); do
        alive=0
        for pid in "$@"; do kill -0 "$pid" 2>/dev/null && alive=1; done
        ((alive)) || return 0
        sleep 0.1
    done
    for pid in "$@"; do kill -KILL "$pid" 2>/dev/null || true; done
}
