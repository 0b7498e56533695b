#!/bin/sh
# Runs a command on an X server of its own (Xvfb) and ends the server after it,
# passing on the command's exit status.
#
# Xvfb picks a free display number itself and reports it (-displayfd), so any
# number of these can start side by side, and beside other X servers: choosing
# a free number first and starting the server on it afterwards ("xvfb-run -a")
# races with every other process doing the same.
set -u

work=$(mktemp -d "${TMPDIR:-/tmp}/halvorn-display-XXXXXX") || exit 1
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
server=$!

# Ended clean, the server removes its socket and lock file in /tmp.
stop_server() {
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    rm -rf "$work"
}
trap 'stop_server; exit 130' INT
trap 'stop_server; exit 143' TERM
trap 'stop_server; exit 129' HUP

tries=0
until [ -s "$work/display" ] && grep -q . "$work/display"; do
    if ! kill -0 "$server" 2>/dev/null || [ "$tries" -ge 200 ]; then
        echo "with-own-display.sh: Xvfb did not start:" >&2
        cat "$work/xvfb.log" >&2
        stop_server
        exit 1
    fi
    tries=$((tries + 1))
    sleep 0.05
done
DISPLAY=":$(head -n 1 "$work/display")"
export DISPLAY

"$@"
status=$?
stop_server
exit "$status"
