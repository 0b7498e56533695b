#!/bin/sh
# Runs a command on an X server of its own (Xvfb) and ends the server after it,
# passing on the command's exit status.
#
# The server claims its display number itself (its lock file is made in one
# step), so a number that is taken only means trying the next: any number of
# these start side by side, and beside other X servers. Choosing a free number
# first and starting the server on it afterwards ("xvfb-run -a") races with
# every other process doing the same. Low numbers are left alone: the
# framework opens ":0.0" when DISPLAY is unset, so a server there would be
# found by the headless tests running beside this one.
set -u

work=$(mktemp -d "${TMPDIR:-/tmp}/halvorn-display-XXXXXX") || exit 1
server=""

# Ended clean, the server removes its socket and lock file in /tmp.
stop_server() {
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$work"
}
trap 'stop_server; exit 130' INT
trap 'stop_server; exit 143' TERM
trap 'stop_server; exit 129' HUP

number=$((100 + $$ % 800))
attempts=0
until [ -s "$work/display" ]; do
    if [ -z "$server" ] || ! kill -0 "$server" 2>/dev/null; then
        wait "$server" 2>/dev/null
        attempts=$((attempts + 1))
        if [ "$attempts" -gt 50 ]; then
            echo "with-own-display.sh: Xvfb did not start:" >&2
            cat "$work/xvfb.log" >&2
            server=""
            stop_server
            exit 1
        fi
        number=$((number + 1))
        Xvfb ":$number" -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
        server=$!
    fi
    sleep 0.02
done
DISPLAY=":$number"
export DISPLAY

"$@"
status=$?
stop_server
exit "$status"
