#!/usr/bin/env bash
# The desktop application end to end, as a user runs it: the built program on
# an X server (Xvfb) with a JACK server on the dummy backend. A click source
# plays into its inputs; its outputs, recorded in the same JACK cycles, must be
# what the renderer makes of the recorded source with the same (default) state
# and IR library. It is started with a state file that does not exist: the box
# saying so must lie over the window. An input loud enough for the output guard
# to mute it must turn the three chain switches red, and back when it stops.
# Then a click on the "Mic 2" switch in the real window, a screenshot of the
# window and of the audio settings dialog; the JACK server ends, which a box
# must say, and "Audio Settings..." starts the device again on a new server;
# "Quit" from the "File" menu, and the settings file must hold the changed state.
#
# usage: scripts/app-e2e.sh [BUILD_DIR]   (default: build)
# HALVORN_E2E_JACK_SERVER names the JACK server (default halvorn-e2e), so that
# runs side by side on one machine keep to servers of their own.
# Installs the tools it needs with apt-get when they are missing. Screenshots
# land in BUILD_DIR/app-e2e/; the main window's also in docs/app-window.png.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(realpath "${1:-build}")
here="$root/scripts/app-e2e"
source "$root/scripts/end-processes.sh"
began=$SECONDS

# What the checks rely on: the editor's size and where its chain switches are
# (left, top, width, height in the editor).
editor_height=560
mic1_switch=(101 29 48 32) mic2_switch=(443 29 48 32) room_switch=(272 386 56 32)
mic2_x=$((mic2_switch[0] + 24)) mic2_y=$((mic2_switch[1] + 16))
period=256 rate=48000 record_seconds=6 skip_seconds=2 tolerance=1e-4

packages=(jackd2 xvfb xauth xdotool imagemagick python3)
missing=()
for p in "${packages[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "== installing ${missing[*]}"
    sudo_cmd=""; [ "$(id -u)" -eq 0 ] || sudo_cmd=sudo
    export DEBIAN_FRONTEND=noninteractive
    $sudo_cmd apt-get update -q
    $sudo_cmd apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

echo "== building the application, the renderer and the settings reader"
flock /tmp/halvorn-build.lock cmake --build "$build" \
    --target Dovedez_Halvorn halvorn-render halvorn-settings-state halvorn_ir_library_data -j2

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

work=$(mktemp -d)
# Own IRs of this run only: the machine's are neither read nor written.
export HALVORN_USER_IRS="$work/user-own-IRs" HALVORN_SYSTEM_IRS="$work/system-own-IRs" XDG_DATA_HOME="$work/data"
shots="$build/app-e2e"
mkdir -p "$shots"
pids=()
app_pid=""
show_logs() {
    for log in "$work"/*.log; do
        [ -s "$log" ] && { echo "--- $(basename "$log")"; tail -n 15 "$log"; }
    done
}
die() { echo "FAIL: $*"; show_logs; exit 1; }
# The JACK clients go before the server, so that none waits for a server
# that is gone; the X server goes last.
cleanup() {
    [ -n "$app_pid" ] && end_processes "$app_pid"
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do end_processes "${pids[i]}"; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# wait_for SECONDS COMMAND...: true as soon as COMMAND succeeds.
wait_for() {
    local deadline=$((SECONDS + $1)); shift
    until "$@" >/dev/null 2>&1; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

echo "== without a display: a message and exit status 1, no crash"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work" timeout 30 "$build/bin/Dovedez_Halvorn" >"$work/nodisplay.log" 2>&1 || status=$?
grep -q "no display" "$work/nodisplay.log" && [ "$status" = 1 ] \
    || { cat "$work/nodisplay.log"; die "without a display the application ended with status $status"; }

echo "== X server and JACK server"
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
wait_for 10 test -s "$work/display" || die "Xvfb did not start"
export DISPLAY=":$(head -n 1 "$work/display")"
wait_for 10 xdotool getdisplaygeometry || die "display $DISPLAY does not answer"

# One name for every run: JACK's registry has eight server slots, and one
# that a killed server left is taken back only by a server of the same name.
export JACK_NO_AUDIO_RESERVATION=1 JACK_DEFAULT_SERVER="${HALVORN_E2E_JACK_SERVER:-halvorn-e2e}"
start_jackd() {
    jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r "$rate" -p "$period" >>"$work/jackd.log" 2>&1 &
    jackd_pid=$!
    pids+=($jackd_pid)
    wait_for 10 jack_lsp || die "jackd did not start"
}
start_jackd
echo "display $DISPLAY, JACK server $JACK_DEFAULT_SERVER at $rate Hz, period $period"

echo "== the application, its audio setup naming the JACK server"
home="$work/home"
settings="$home/.quon-audio-plugins/Dovedez_Halvorn.xml"
mkdir -p "$(dirname "$settings")"
cat >"$settings" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"
                 audioDeviceRate="$rate" audioDeviceBufferSize="$period"/>
  </VALUE>
</PROPERTIES>
EOF
# A state file that is not there restores nothing (the defaults, which the
# renderer uses too) and is said so in a box.
HOME="$home" "$build/bin/Dovedez_Halvorn" "$work/no-such.state" >"$work/app.log" 2>&1 &
app_pid=$!
app_window() { xdotool search --onlyvisible --name '^Dovedez_Halvorn v' | head -n 1; }
# visible_window TITLE: the id of a visible window of that exact title.
visible_window() { xdotool search --onlyvisible --name "^$1\$" | head -n 1; }
wait_for 20 sh -c 'jack_lsp | grep -qx JUCEJack:out_2' || die "the application opened no JACK ports"
wait_for 10 sh -c "xdotool search --onlyvisible --name '^Dovedez_Halvorn v' | grep -q ." || die "no application window"
jack_lsp -c JUCEJack | sed 's/^/  /'

# on_top WINDOW NAME: true when what the screen shows where WINDOW lies is
# WINDOW itself (under 2 % of its pixels differ), not a window over it.
on_top() {
    local X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$1")"
    import -window "$1" "$shots/$2.png"
    import -window root -crop "${WIDTH}x$HEIGHT+$X+$Y" +repage "$work/$2-on-screen.png"
    local differing
    differing=$(compare -metric AE "$shots/$2.png" "$work/$2-on-screen.png" null: 2>&1 || true)
    echo "$2: ${WIDTH}x$HEIGHT at $X,$Y, $differing pixel(s) differ from the screen there"
    [[ $differing =~ ^[0-9]+$ ]] && ((differing * 50 < WIDTH * HEIGHT))
}
# dismiss WINDOW TITLE: clicks the box's one button, "OK", centred at its foot.
dismiss() {
    local X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xdotool mousemove --window "$1" $((WIDTH / 2)) $((HEIGHT - 38)) click 1
    wait_for 5 sh -c "! xdotool search --onlyvisible --name '^$2\$'"
}

echo "== the box about the missing state file, over the window"
wait_for 10 sh -c "xdotool search --onlyvisible --name '^Error whilst loading\$' | grep -q ." \
    || die "no box about the missing state file"
sleep 0.5 # both windows drawn
on_top "$(visible_window 'Error whilst loading')" missing-state-box || fail "the box about the missing state file is not over the window"
dismiss "$(visible_window 'Error whilst loading')" 'Error whilst loading' || die "the box did not close on OK"

echo "== audio: a click source through the application, compared with the renderer"
jack_metro -n metro -b 240 -f 440 -A 0.3 -D 30 >"$work/metro.log" 2>&1 &
pids+=($!)
wait_for 10 sh -c 'jack_lsp | grep -qx metro:240_bpm' || die "jack_metro did not start"
for ch in 1 2; do
    jack_disconnect "system:capture_$ch" "JUCEJack:in_$ch" 2>/dev/null || true
    jack_connect metro:240_bpm "JUCEJack:in_$ch"
done
# On a loaded machine the worker may still be loading the IRs when the first
# take starts: a take that differs is recorded again, and the check fails only
# when three takes in a row differ. jackd's xrun reports are printed as a hint.
for take in 1 2 3; do
    log_lines=$(wc -l <"$work/jackd.log")
    timeout $((record_seconds + 15)) jack_rec -f "$work/live.wav" -d "$record_seconds" -b 32 \
        metro:240_bpm JUCEJack:out_1 JUCEJack:out_2 >"$work/rec.log" 2>&1 || die "jack_rec"
    xruns=$(tail -n +$((log_lines + 1)) "$work/jackd.log" | grep -c 'XRun' || true)
    echo "take $take: $xruns xrun report(s) from jackd while recording"
    python3 "$here/source_to_stereo.py" "$work/live.wav" "$work/source.wav"
    "$build/bin/halvorn-render" --block "$period" "$work/source.wav" "$work/rendered.wav" >"$work/render.log" 2>&1 \
        || { tail -n 5 "$work/render.log"; die "halvorn-render"; }
    if python3 "$root/scripts/compare_wav.py" --period "$period" --subject "the application" \
            "$work/live.wav" "$work/rendered.wav" "$skip_seconds" "$tolerance"; then
        break
    fi
    ((take < 3)) || fail "the application's output differs from the renderer's in three takes"
done

echo "== the window: clip indicator, screenshot, audio settings dialog, Mic 2 switch"
window=$(app_window)
eval "$(xdotool getwindowgeometry --shell "$window")"
menu_height=$((HEIGHT - editor_height))
echo "window $window at $X,$Y, ${WIDTH}x$HEIGHT, menu bar $menu_height px"
((menu_height > 10 && menu_height < 60)) || die "the window is not the editor under a menu bar"

# switch_colours FILE: "R,G,B" of each chain switch in a screenshot of the
# window, read at its left edge halfway down, clear of its text.
switch_colours() {
    local colours=() left top width height x y
    for sw in "${mic1_switch[*]}" "${mic2_switch[*]}" "${room_switch[*]}"; do
        read -r left top width height <<<"$sw"
        x=$((left + 4)) y=$((top + height / 2 + menu_height))
        colours+=("$(convert "$1" -format "%[fx:int(255*p{$x,$y}.r)],%[fx:int(255*p{$x,$y}.g)],%[fx:int(255*p{$x,$y}.b)]" info:)")
    done
    echo "${colours[*]}"
}
is_red() { local IFS=,; set -- $1; (($1 >= 200 && $2 <= 90 && $3 <= 90)); }
all_red() { local c; for c in $1; do is_red "$c" || return 1; done; }
none_red() { local c; for c in $1; do ! is_red "$c" || return 1; done; }
# switches_become red|normal: screenshots until every chain switch shows it (8 s at most).
switches_become() {
    local deadline=$((SECONDS + 8)) colours
    while :; do
        import -window "$window" "$work/switches.png"
        colours=$(switch_colours "$work/switches.png")
        if { [ "$1" = red ] && all_red "$colours"; } || { [ "$1" = normal ] && none_red "$colours"; }; then
            echo "switches (Mic 1, Mic 2, Room) $1: $colours"
            return 0
        fi
        ((SECONDS < deadline)) || { echo "switches (Mic 1, Mic 2, Room) not $1: $colours"; return 1; }
        sleep 0.2
    done
}
# The mouse off the switches: a switch under it is drawn a shade lighter.
xdotool mousemove --window "$window" 5 $((HEIGHT - 5))
switches_become normal || fail "the chain switches are red before the input clips"
# A 160 Hz tone at full scale comes out of the cabinet above full scale (the
# renderer mutes every block of it): the output guard mutes it, and a
# guitarist must see that on the switches.
jack_metro -n loud -b 60 -f 160 -A 1 -D 900 >"$work/loud.log" 2>&1 &
loud_pid=$!
pids+=($loud_pid)
wait_for 10 sh -c 'jack_lsp | grep -qx loud:60_bpm' || die "the loud source did not start"
for ch in 1 2; do jack_connect loud:60_bpm "JUCEJack:in_$ch"; done
if switches_become red; then
    cp "$work/switches.png" "$shots/clipping.png"
else
    fail "an input that clips does not turn the chain switches red"
fi
end_processes "$loud_pid"
switches_become normal || fail "the chain switches stay red after the input stopped clipping"
import -window "$window" "$shots/main-window.png"
identify "$shots/main-window.png" | grep -q " ${WIDTH}x$HEIGHT " || fail "main window screenshot"
cp "$shots/main-window.png" "$root/docs/app-window.png"

visible_menu() { xdotool search --onlyvisible --name '^menu$' | head -n 1; }
# click_menu X: opens the menu whose title lies at X in the menu bar.
click_menu() {
    xdotool mousemove --window "$window" "$1" $((menu_height / 2)) click 1
    wait_for 5 sh -c "xdotool search --onlyvisible --name '^menu\$' | grep -q ." || die "no menu opened at x=$1"
    sleep 0.5   # a menu ignores clicks that come at once after it opens
}
click_menu 85   # "Options"
xdotool mousemove --window "$(visible_menu)" 60 13 click 1   # its first item, "Audio Settings..."
wait_for 5 sh -c "xdotool search --onlyvisible --name '^Audio Settings\$' | grep -q ." || die "no audio settings dialog"
dialog=$(xdotool search --onlyvisible --name '^Audio Settings$' | head -n 1)
sleep 0.5   # the selector lays itself out once it knows its device
import -window "$dialog" "$shots/audio-settings.png"
identify "$shots/audio-settings.png" | grep -q 'PNG [1-9][0-9]*x[1-9]' || fail "audio settings screenshot"
xdotool windowfocus "$dialog" 2>/dev/null || true
xdotool key Escape
wait_for 5 sh -c "! xdotool search --onlyvisible --name '^Audio Settings\$'" || die "the dialog did not close on Escape"

xdotool mousemove --window "$window" "$mic2_x" $((mic2_y + menu_height)) click 1
sleep 0.3

echo "== the JACK server ends: a box says so, and Audio Settings starts the device again"
end_processes "$jackd_pid"
wait_for 10 sh -c "xdotool search --onlyvisible --name '^Audio device stopped\$' | grep -q ." \
    || die "no box when the JACK server ended"
sleep 0.3
on_top "$(visible_window 'Audio device stopped')" device-stopped-box || fail "the box about the stopped device is not over the window"
dismiss "$(visible_window 'Audio device stopped')" 'Audio device stopped' || die "the box did not close on OK"
start_jackd
click_menu 85 # "Options"
xdotool mousemove --window "$(visible_menu)" 60 13 click 1 # its first item, "Audio Settings..."
wait_for 5 sh -c "xdotool search --onlyvisible --name '^Audio Settings\$' | grep -q ." || die "no audio settings dialog"
if wait_for 10 sh -c 'jack_lsp | grep -qx JUCEJack:out_2'; then
    echo "the application's JACK ports are back on the new server"
else
    fail "Audio Settings did not start the device again"
fi
dialog=$(visible_window 'Audio Settings')
xdotool windowfocus "$dialog" 2>/dev/null || true
xdotool key Escape
wait_for 5 sh -c "! xdotool search --onlyvisible --name '^Audio Settings\$'" || die "the dialog did not close on Escape"

echo "== quit through the File menu"
click_menu 22   # "File"
menu=$(visible_menu)
eval "$(xdotool getwindowgeometry --shell "$menu")"
xdotool mousemove --window "$menu" 40 $((HEIGHT - 14)) click 1   # its last item, "Quit"
wait_for 15 sh -c "! kill -0 $app_pid" || die "the application did not quit"
app_status=0
wait "$app_pid" || app_status=$?
app_pid=""
((app_status == 0)) || fail "the application ended with status $app_status"

echo "== the settings file after quitting"
grep -q 'deviceType="JACK"' "$settings" || fail "audio setup not kept"
if "$build/bin/halvorn-settings-state" "$settings" >"$work/state.xml"; then
    "$build/bin/halvorn-render" --list-params >"$work/defaults.txt"
    python3 "$here/check_state.py" "$work/state.xml" "$work/defaults.txt" mic2_is_activated=0 \
        || fail "the stored state is not the defaults with Mic 2 off"
else
    fail "no state in the settings file"
fi

echo "screenshots: $shots/main-window.png $shots/audio-settings.png $shots/clipping.png"
echo "run time $((SECONDS - began)) s"
if ((failures)); then
    show_logs
    echo "== $failures application check(s) failed"
    exit 1
fi
echo "== the application passed end to end"
