#!/usr/bin/env bash
# The Windows build proven under wine, against the Linux build of the same tree:
#   bash scripts/windows-tests.sh [LINUX_BUILD] [WINDOWS_BUILD]
# (default build/ and build-windows/; bash scripts/halvorn.sh windows makes the
# second). Runs in a HOME, a WINEPREFIX and an Xvfb display of its own, all
# removed at the end:
#   - halvorn-irgen.exe writes a library whose files equal the Linux ones;
#   - halvorn-render.exe renders the README's cases (the demo riff through the
#     default cabinet and every factory preset, blocks 64 and 333, a --set and
#     a --tail) equal to the Linux renderer's on the same library;
#   - Ctrl-C ends a render with status 130 and leaves no file;
#   - halvorn-cab.exe imports an IR into the user's own IRs as the Linux one
#     does (the files equal, the factory library untouched), and the renderer
#     hears it;
#   - the application starts under Xvfb and shows its editor (screenshots),
#     saves a state, loads it again and quits with status 0;
#   - a killed halvorn-render.exe leaves no staging file;
#   - the installer puts every file in place, the installed programs find
#     the library and write the own IRs where the plug-in reads them, and
#     the uninstaller leaves only the own IRs and the user's states;
#   - the cross-built tests: file staging, the library's location, the
#     wake-up, the convolution engines (the AVX2 multiply-add included) and
#     our VST3 host loading the Windows plug-in and rendering every factory
#     preset from its .vstpreset file as the Linux renderer does.
# Every comparison allows 1e-6; the script prints how many files were
# bit-identical and the time of each step.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
LINUX_BUILD="$(realpath "${1:-$ROOT/build}")"
WIN_BUILD="$(realpath "${2:-$ROOT/build-windows}")"
TOLERANCE=1e-6

for f in "$WIN_BUILD/bin/halvorn-irgen.exe" "$WIN_BUILD/bin/halvorn-render.exe" "$WIN_BUILD/bin/plugin_host_tests.exe" \
    "$WIN_BUILD/bin/halvorn-app-repainting.exe"; do
    [ -f "$f" ] || { echo "missing $f: run bash scripts/halvorn.sh windows first" >&2; exit 1; }
done
# The Linux side, built incrementally (its configuration is the test build's).
if [ ! -f "$LINUX_BUILD/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$LINUX_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$LINUX_BUILD" -j "${HALVORN_JOBS:-4}" --target halvorn-render halvorn-riff halvorn_ir_library_data \
    halvorn_presets halvorn-settings-state >/dev/null

work="$(mktemp -d "${TMPDIR:-/tmp}/halvorn-windows-tests.XXXXXX")"
xvfb_pid=""
cleanup() {
    WINEPREFIX="$work/wine" wineserver -k 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" WINEPREFIX="$work/wine" WINEDEBUG=-all
mkdir -p "$HOME"
# wine needs a display even for console programs: without its window driver
# the framework's message window is never made and its timers never fire.
# Xvfb picks a free display number and writes it to fd 3.
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -1 "$work/display")"

winpath() { printf 'Z:%s' "${1//\//\\}"; }

step_start=$SECONDS
step() {
    echo "  ($((SECONDS - step_start)) s)"
    step_start=$SECONDS
    echo "== $1"
}

failures=0
check() {
    if "$@"; then :; else
        echo "FAILED: $*"
        failures=$((failures + 1))
    fi
}

echo "== a wine prefix of its own"
wineboot -i >/dev/null 2>&1

step "halvorn-irgen.exe writes the library the Linux build writes"
mkdir -p "$work/irgen"
wine "$WIN_BUILD/bin/halvorn-irgen.exe" "$(winpath "$work/irgen")" >"$work/irgen.log" 2>&1 || { cat "$work/irgen.log"; exit 1; }
check python3 "$ROOT/scripts/windows-tests/same_wavs.py" "$TOLERANCE" "$LINUX_BUILD/bin/IRs_Halvorn" "$work/irgen/IRs_Halvorn"

step "halvorn-render.exe renders the README's cases as the Linux renderer does"
riff="$work/riff-dry.wav"
"$LINUX_BUILD/bin/halvorn-riff" "$riff" >/dev/null
cases=("" "--set mic1_distance=1" "--tail")
while IFS= read -r preset; do
    cases+=("--preset $preset")
done < <("$LINUX_BUILD/bin/halvorn-render" --list-presets | awk '{print $1}')
n=0
mkdir -p "$work/render"
for block in 64 333; do
    for options in "${cases[@]}"; do
        n=$((n + 1))
        # shellcheck disable=SC2086 # the options are words
        "$LINUX_BUILD/bin/halvorn-render" --ir-root "$LINUX_BUILD/bin" --block "$block" $options "$riff" \
            "$work/render/linux-$n.wav" >/dev/null
        # shellcheck disable=SC2086
        wine "$WIN_BUILD/bin/halvorn-render.exe" --ir-root "$(winpath "$LINUX_BUILD/bin")" --block "$block" $options \
            "$(winpath "$riff")" "$(winpath "$work/render/windows-$n.wav")" >"$work/render/windows-$n.log" 2>&1 \
            || { echo "FAILED: halvorn-render.exe --block $block $options"; cat "$work/render/windows-$n.log"; failures=$((failures + 1)); continue; }
        check python3 "$ROOT/scripts/windows-tests/same_wavs.py" "$TOLERANCE" "$work/render/linux-$n.wav" \
            "$work/render/windows-$n.wav" >"$work/render/compare-$n.log"
        [ "$(grep -c '1 bit-identical' "$work/render/compare-$n.log")" -eq 1 ] || cat "$work/render/compare-$n.log"
    done
done
echo "$n renders compared ($(cat "$work"/render/compare-*.log | grep -c '1 bit-identical') bit-identical)"

step "a folder named in several scripts, through the command line"
# wine turns the arguments into Windows' wide ones by the locale's encoding.
export LC_ALL=C.UTF-8
named="$work/Kabinett Ærø 響 каб"
mkdir -p "$named"
cp -r "$LINUX_BUILD/bin/IRs_Halvorn" "$named/"
cp "$riff" "$named/riff dry.wav"
if wine "$WIN_BUILD/bin/halvorn-render.exe" --ir-root "$(winpath "$named")" --block 333 "$(winpath "$named/riff dry.wav")" \
        "$(winpath "$named/cabinet.wav")" >"$work/named.log" 2>&1; then
    # The Linux render of the same case: the default cabinet at block 333, the first of the second round.
    check python3 "$ROOT/scripts/windows-tests/same_wavs.py" "$TOLERANCE" "$work/render/linux-$((${#cases[@]} + 1)).wav" \
        "$named/cabinet.wav"
else
    echo "FAILED: halvorn-render.exe in $named"; cat "$work/named.log"; failures=$((failures + 1))
fi
wine "$WIN_BUILD/bin/halvorn-irgen.exe" --rate 48000 "$(winpath "$named/library")" >"$work/named-irgen.log" 2>&1 \
    && [ -d "$named/library/IRs_Halvorn/48000" ] \
    || { echo "FAILED: halvorn-irgen.exe in $named"; cat "$work/named-irgen.log"; failures=$((failures + 1)); }

step "OUTPUT may not be INPUT, however Windows spells it"
# In another case and through "..".
for spelling in "$(winpath "$named/RIFF DRY.WAV")" "$(winpath "$named/library/../riff dry.wav")"; do
    status=0
    wine "$WIN_BUILD/bin/halvorn-render.exe" --ir-root "$(winpath "$named")" "$(winpath "$named/riff dry.wav")" "$spelling" \
        >"$work/same.log" 2>&1 || status=$?
    # Refused as on Linux (exit 1, before anything is written).
    if [ "$status" -ne 1 ] || ! grep -q "is the input file" "$work/same.log"; then
        echo "FAILED: halvorn-render.exe took $spelling for another file than its input (exit $status)"
        cat "$work/same.log"
        failures=$((failures + 1))
    fi
done
check cmp -s "$riff" "$named/riff dry.wav"

step "Ctrl-C stops halvorn-render.exe with status 130, nothing written"
# wine hands a console program SIGINT as Ctrl-C. (SIGTERM it does not hand
# on: it ends the process as TerminateProcess does, past any handler.)
long="$work/interrupt/long input.wav"
mkdir -p "$work/interrupt"
sox "$riff" "$long" repeat 40
wine "$WIN_BUILD/bin/halvorn-render.exe" --block 8 --ir-root "$(winpath "$LINUX_BUILD/bin")" "$(winpath "$long")" \
    "$(winpath "$work/interrupt/out.wav")" >"$work/interrupt.log" 2>&1 &
render_pid=$!
# Once its staged output exists, the render is under way (and its handler in place).
for _ in $(seq 300); do
    [ -n "$(find "$work/interrupt" -name 'out*' -print -quit)" ] && break
    sleep 0.1
done
kill -INT "$render_pid" 2>/dev/null || true
status=0
wait "$render_pid" || status=$?
left="$(find "$work/interrupt" -name 'out*' | wc -l)"
if [ "$status" -ne 130 ] || [ "$left" -ne 0 ]; then
    echo "FAILED: after Ctrl-C: exit $status, $left output files left"
    cat "$work/interrupt.log"
    failures=$((failures + 1))
fi
rm -rf "$work/interrupt"

step "halvorn-cab.exe imports an IR into the user's own IRs, and the renderer hears it"
# One IR of another slot, at 96 kHz, into the slot microphone 1 plays by
# default: each side's halvorn-cab writes it, resampled to every rate, into a
# user overlay of its own named by HALVORN_USER_IRS, and leaves the factory
# library beside the programs as it is. Each side's renderer, with no
# --ir-root, reads the overlay before that factory library.
cab="$work/cab"
mkdir -p "$cab/program" "$cab/system"
cp "$LINUX_BUILD/bin/IRs_Halvorn/96000/57_1_inch_cap_pres_3.wav" "$cab/my IR.wav"
cp "$WIN_BUILD/bin/halvorn-cab.exe" "$WIN_BUILD/bin/halvorn-render.exe" "$cab/program/"
cp -r "$LINUX_BUILD/bin/IRs_Halvorn" "$cab/program/"
slot=(--mic 1 --model SM57 --position edge --distance grill --presence 2)
HALVORN_USER_IRS="$cab/linux-own" HALVORN_SYSTEM_IRS="$cab/system" \
    "$LINUX_BUILD/bin/halvorn-cab" import "$cab/my IR.wav" "${slot[@]}" >/dev/null
if HALVORN_USER_IRS="$(winpath "$cab/windows-own")" HALVORN_SYSTEM_IRS="$(winpath "$cab/system")" \
        wine "$cab/program/halvorn-cab.exe" import "$(winpath "$cab/my IR.wav")" "${slot[@]}" >"$work/cab.log" 2>&1; then
    check python3 "$ROOT/scripts/windows-tests/same_wavs.py" "$TOLERANCE" "$cab/linux-own" "$cab/windows-own"
    check test -f "$cab/windows-own/48000/57_grill_edge_pres_2.wav"
    # The factory library is untouched: the same files, and nothing beside them.
    check diff -r "$LINUX_BUILD/bin/IRs_Halvorn" "$cab/program/IRs_Halvorn"
    HALVORN_USER_IRS="$cab/linux-own" HALVORN_SYSTEM_IRS="$cab/system" \
        "$LINUX_BUILD/bin/halvorn-render" "$riff" "$cab/linux.wav" >/dev/null
    HALVORN_USER_IRS="$(winpath "$cab/windows-own")" HALVORN_SYSTEM_IRS="$(winpath "$cab/system")" \
        wine "$cab/program/halvorn-render.exe" "$(winpath "$riff")" "$(winpath "$cab/windows.wav")" >/dev/null 2>&1
    check python3 "$ROOT/scripts/windows-tests/same_wavs.py" "$TOLERANCE" "$cab/linux.wav" "$cab/windows.wav"
    # Heard: the render differs from the factory library's.
    if python3 "$ROOT/scripts/windows-tests/same_wavs.py" 0.001 "$work/render/linux-1.wav" "$cab/windows.wav" >/dev/null; then
        echo "FAILED: the imported IR is not heard"
        failures=$((failures + 1))
    fi
else
    echo "FAILED: halvorn-cab.exe import"; cat "$work/cab.log"; failures=$((failures + 1))
fi

step "the application: its editor, a state saved and loaded, a clean quit"
# No sound card: wine's ALSA default is the null device, in this HOME only.
printf 'pcm.!default { type null }\n' >"$HOME/.asoundrc"
# The application's test build: the program as it ships, but that it has its
# windows paint what they were asked to every 50 ms. Under wine on Xvfb the
# framework's repaints after a window's first never come (it waits for
# WaitForVBlank, which never returns there), and the screenshots must show
# the state. It is started with a factory preset's state file, in a folder
# with a space: the file is loaded, then a click on the Mic 2 switch, "Save
# current state" from the File menu (which writes that file) and Alt+F4 (the
# window's close). Started again with the saved file (its settings file gone,
# so only the file can give that state) it shows the same editor, and leaves
# the state in its settings file.
app="$work/app folder"
mkdir -p "$app"
cp "$WIN_BUILD/bin/halvorn-app-repainting.exe" "$app/"
cp -r "$LINUX_BUILD/bin/IRs_Halvorn" "$app/"
preset_state="$LINUX_BUILD/bin/presets/bright-57-cap.state"
state="$app/my state.state"
cp "$preset_state" "$state"
# Where the editor's Mic 2 switch lies (left, top), as scripts/app-e2e.sh has it.
editor_height=560 mic2_switch=(443 29) menu_height=0
# visible_window NAME TENTHS: the first visible window whose name matches,
# waiting up to TENTHS tenths of a second; prints nothing when none came.
visible_window() {
    local found
    for _ in $(seq "$2"); do
        found="$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)"
        [ -n "$found" ] && { echo "$found"; return; }
        sleep 0.1
    done
}
# start_app LOG: the application on the state file; sets app_pid and window.
start_app() {
    wine "$app/halvorn-app-repainting.exe" "$(winpath "$state")" >"$work/$1" 2>&1 &
    app_pid=$!
    window="$(visible_window '^Dovedez_Halvorn v' 300)"
    [ -n "$window" ] || return 1
}
# settled_shot FILE: a screenshot of the window once it is drawn (in many
# shades) and the same as the one before it, 10 s at most.
settled_shot() {
    local previous="$work/previous-shot.png" deadline=$((SECONDS + 10))
    import -window "$window" "$previous"
    while :; do
        sleep 0.3
        import -window "$window" "$1"
        if [ "$(identify -format '%k' "$1")" -gt 100 ] \
            && [ "$(compare -metric AE "$previous" "$1" null: 2>&1 || true)" = 0 ]; then
            return 0
        fi
        ((SECONDS < deadline)) || return 1
        cp "$1" "$previous"
    done
}
# close_app: Alt+F4, and its exit status once it has ended (20 s at most).
close_app() {
    local status=0
    # The focus, by a click where the menu bar holds nothing.
    xdotool mousemove --window "$window" 300 $((menu_height / 2)) click 1 key alt+F4
    for _ in $(seq 200); do
        kill -0 "$app_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$app_pid" 2>/dev/null && { echo "FAILED: the application did not end on Alt+F4"; kill -KILL "$app_pid"; }
    wait "$app_pid" || status=$?
    app_pid=""
    return "$status"
}
# colour FILE X Y: "R G B" of a screenshot's pixel.
colour() { convert "$1" -format "%[fx:int(255*p{$2,$3}.r)] %[fx:int(255*p{$2,$3}.g)] %[fx:int(255*p{$2,$3}.b)]" info:; }
brightness() { local r g b; read -r r g b <<<"$(colour "$@")"; echo $((r + g + b)); }
shots="$WIN_BUILD/windows-tests"
mkdir -p "$shots"
if start_app app.log; then
    eval "$(xdotool getwindowgeometry --shell "$window" | grep -E '^(WIDTH|HEIGHT)=')"
    menu_height=$((HEIGHT - editor_height))
    echo "window $(xwininfo -id "$window" | grep -o '"[^"]*"' | head -1), ${WIDTH}x$HEIGHT, menu bar $menu_height px"
    # A picture, not an empty window: the editor's controls in many shades.
    check settled_shot "$shots/app-window.png"
    switch_x=$((mic2_switch[0] + 4)) switch_y=$((mic2_switch[1] + 16 + menu_height))
    before=$(brightness "$shots/app-window.png" "$switch_x" "$switch_y")
    xdotool mousemove --window "$window" $((mic2_switch[0] + 24)) "$switch_y" click 1
    # The mouse off the switch: a switch under it is drawn a shade lighter.
    xdotool mousemove --window "$window" 5 $((HEIGHT - 5))
    sleep 0.3
    check settled_shot "$shots/app-mic2-on.png"
    after=$(brightness "$shots/app-mic2-on.png" "$switch_x" "$switch_y")
    echo "the Mic 2 switch: brightness $before, after the click $after"
    check test "$after" -gt $((before + 60))
    # "Save current state", the second item of the File menu. Under wine the
    # menu takes some 10 s to carry out its item: with no window manager wine
    # waits 2 s for each window it hides (the menu and its four shadows) to be
    # withdrawn. Now and then the menu opens late, or lets the click on its
    # item pass, and nothing is saved: then the menu is closed, and tried
    # again once no menu is left on the screen, three times at most (saving
    # twice writes the same file).
    for attempt in 1 2 3; do
        for _ in $(seq 150); do
            [ -z "$(xdotool search --onlyvisible --name '^menu$' 2>/dev/null || true)" ] && break
            sleep 0.1
        done
        xdotool mousemove --window "$window" 22 $((menu_height / 2)) click 1
        menu="$(visible_window '^menu$' 150)"
        sleep 0.5 # a menu ignores clicks that come at once after it opens
        if [ -n "$menu" ]; then
            xdotool mousemove --window "$menu" 40 35 click 1
        else
            echo "the File menu did not open in 15 s (attempt $attempt)"
        fi
        saved=$SECONDS
        while cmp -s "$preset_state" "$state" && ((SECONDS - saved < 25)); do sleep 0.1; done
        cmp -s "$preset_state" "$state" || break
        echo "nothing saved 25 s after the menu item (attempt $attempt)"
        if [ -n "$(visible_window '^menu$' 1)" ]; then xdotool key Escape; fi
    done
    cmp -s "$preset_state" "$state" || echo "saved $((SECONDS - saved)) s after the menu item (attempt $attempt)"
    # The preset's state but for Mic 2, which the click switched on.
    check python3 "$ROOT/scripts/windows-tests/same_state.py" "$preset_state" "$state" mic2_is_activated=1
    status=0
    close_app || status=$?
    check test "$status" -eq 0
    check test -z "$(pgrep -f "$app/halvorn-app-repainting.exe" || true)"

    settings="$(find "$WINEPREFIX/drive_c/users" -path '*/.quon-audio-plugins/Dovedez_Halvorn.xml' | head -n 1 || true)"
    check test -n "$settings"
    rm -f "$settings"
    if start_app app-again.log; then
        check settled_shot "$shots/app-loaded.png"
        # The editor shows what it showed when the state was saved, but for
        # the shade of the switch that was last clicked.
        clicked="rectangle $((mic2_switch[0] - 4)),$((mic2_switch[1] + menu_height - 4)) $((mic2_switch[0] + 52)),$((mic2_switch[1] + menu_height + 36))"
        for shot in app-mic2-on app-loaded; do
            convert "$shots/$shot.png" -fill black -draw "$clicked" "$work/$shot-masked.png"
        done
        differing=$(compare -metric AE "$work/app-mic2-on-masked.png" "$work/app-loaded-masked.png" null: 2>&1 || true)
        echo "the saved state loaded: $differing pixel(s) differ from the editor that saved it"
        check test "${differing%%.*}" -eq 0
        status=0
        close_app || status=$?
        check test "$status" -eq 0
        settings="$(find "$WINEPREFIX/drive_c/users" -path '*/.quon-audio-plugins/Dovedez_Halvorn.xml' | head -n 1 || true)"
        if [ -n "$settings" ] && "$LINUX_BUILD/bin/halvorn-settings-state" "$settings" >"$work/app-state.xml"; then
            check python3 "$ROOT/scripts/windows-tests/same_state.py" "$state" "$work/app-state.xml"
        else
            echo "FAILED: no state in the settings file after the second run"; failures=$((failures + 1))
        fi
    else
        echo "FAILED: no application window on the saved state"; cat "$work/app-again.log"; failures=$((failures + 1))
    fi
    check test -z "$(pgrep -f "$app/halvorn-app-repainting.exe" || true)"
    echo "screenshots in $shots"
else
    echo "FAILED: no application window"; cat "$work/app.log"; failures=$((failures + 1))
fi
[ -z "$app_pid" ] || { kill -KILL "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; }

step "killed (SIGTERM, which ends it as TerminateProcess does), halvorn-render.exe leaves nothing"
# Its staging files are marked for deletion from their creation, so the system
# removes them with the process: the audio's, and the response picture's and
# the exported IR's, which are whole before the audio is rendered. The old
# outputs stay as they were.
killed="$work/killed"
mkdir -p "$killed"
sox "$riff" "$killed/long input.wav" repeat 40
for old in out.wav response.png ir.wav; do cp "$riff" "$killed/$old"; done
wine "$WIN_BUILD/bin/halvorn-render.exe" --block 8 --ir-root "$(winpath "$LINUX_BUILD/bin")" \
    --response "$(winpath "$killed/response.png")" --export-ir "$(winpath "$killed/ir.wav")" \
    "$(winpath "$killed/long input.wav")" "$(winpath "$killed/out.wav")" >"$work/killed.log" 2>&1 &
render_pid=$!
# Killed half-way: once the audio's staging file holds a few megabytes.
staging=""
for _ in $(seq 300); do
    staging="$(find "$killed" -name 'out_temp*' -size +4M -print -quit)"
    [ -n "$staging" ] && break
    sleep 0.05
done
[ -n "$staging" ] && echo "killed while $(find "$killed" -name '*_temp*' -printf '%f ' | wc -w) staging files were there," \
    "$(basename "$staging") holding $(stat -c %s "$staging") bytes"
kill -TERM "$render_pid" 2>/dev/null || true
wait "$render_pid" 2>/dev/null || true
# The wine server closes the process's handles once it has seen it end.
for _ in $(seq 50); do
    [ -z "$(find "$killed" -name '*_temp*' -print -quit)" ] && break
    sleep 0.1
done
check test -n "$staging"
check test -z "$(find "$killed" -name '*_temp*' -print -quit)"
for old in out.wav response.png ir.wav; do check cmp -s "$riff" "$killed/$old"; done
rm -rf "$killed"

step "the Linux renderer's renders of every factory preset, for our VST3 host under wine"
# The host test restores each preset from the .vstpreset files the Linux build
# wrote and must render it as halvorn-render does (Vst3Host.EachFactoryPreset...).
renders="$work/preset-renders"
sh "$ROOT/tests/plugin/render-presets.sh" "$LINUX_BUILD/bin/halvorn-render" "$LINUX_BUILD/bin/halvorn-riff" \
    "$LINUX_BUILD/bin" "$renders"
echo "$(find "$renders" -name '*.wav' ! -name input.wav | wc -l) presets rendered"
export HALVORN_TEST_VST3_PRESETS HALVORN_TEST_PRESET_RENDERS
HALVORN_TEST_VST3_PRESETS="$(winpath "$LINUX_BUILD/vst3-presets/Dovedez/Dovedez_Halvorn")"
HALVORN_TEST_PRESET_RENDERS="$(winpath "$renders")"

step "the installer puts everything in place, silently, and the uninstaller takes it all away"
# The installed programs with no --ir-root, halvorn-cab.exe writing into the
# default own IRs, the library found through the folder the installer
# records; then an install over an install, and the uninstall leaving the
# own IRs and states only.
# In a function of its own: its names stay out of the steps around it.
installer_checks() {
    local inst setup pf_w cpf_w pd_w lad_w appdata_w profile_w pf vst3 presets system_own user_own shortcut stage
    local manifest program notice recorded elsewhere slot settings moved_w moved left expected_left
    inst="$work/install"
    mkdir -p "$inst"
    setup="$(find "$WIN_BUILD" -maxdepth 1 -name 'halvorn-*-win64-setup.exe' -print -quit)"
    installer_failed() { echo "FAILED: $*"; failures=$((failures + 1)); }
    # A .bat runs a line exactly as written: wine would quote an argument such
    # as _?=C:\Program Files\Halvorn, and NSIS then no longer sees it.
    run_batch() {
        printf '@echo off\r\n%s\r\n' "$@" >"$inst/run.bat"
        wine cmd /c "$(winpath "$inst/run.bat")"
    }
    # Each file of the manifest (a hash and a name a line) as it was made.
    factory_files_intact() { (cd "$1" && sed 's/ /  /' "$2" | sha256sum --quiet -c); }
    registry_has() { wine reg query "$@" >/dev/null 2>&1; }
    registry_value() { { wine reg query "$1" /v "$2" 2>/dev/null || true; } | tr -d '\r' | sed -n "s/^ *$2 *REG_SZ *//p"; }
    if [ -z "$setup" ]; then
        installer_failed "no installer in $WIN_BUILD (bash scripts/halvorn.sh windows writes it)"
    elif ! wine "$setup" /S >"$inst/setup.log" 2>&1; then
        installer_failed "$setup /S"; cat "$inst/setup.log"
    else
        IFS=';' read -r pf_w cpf_w pd_w lad_w appdata_w profile_w \
            < <(wine cmd /c 'echo %ProgramFiles%;%CommonProgramFiles%;%ProgramData%;%LOCALAPPDATA%;%APPDATA%;%USERPROFILE%' | tr -d '\r')
        pf="$(winepath -u "$pf_w\\Halvorn")"
        vst3="$(winepath -u "$cpf_w\\VST3")/Dovedez_Halvorn.vst3"
        presets="$(winepath -u "$pd_w\\VST3 Presets")/Dovedez/Dovedez_Halvorn"
        system_own="$(winepath -u "$pd_w\\Halvorn\\own-IRs")"
        user_own="$(winepath -u "$lad_w\\Halvorn\\own-IRs")"
        shortcut="$(winepath -u "$pd_w\\Microsoft\\Windows\\Start Menu\\Programs")/Halvorn.lnk"
        stage="$WIN_BUILD/installer"

        for program in Dovedez_Halvorn halvorn-render halvorn-cab halvorn-irgen; do
            check cmp -s "$stage/program/$program.exe" "$pf/$program.exe"
        done
        check cmp -s "$stage/vst3/Dovedez_Halvorn.vst3/Contents/x86_64-win/Dovedez_Halvorn.vst3" \
            "$vst3/Contents/x86_64-win/Dovedez_Halvorn.vst3"
        # The factory library: the files the Linux build's manifest names, byte for byte, and no other.
        manifest="$LINUX_BUILD/bin/IRs_Halvorn/.factory-manifest"
        check diff <(cut -d' ' -f2- "$manifest" | sort) <(cd "$pf/IRs_Halvorn" && find . -type f -printf '%P\n' | sort)
        check factory_files_intact "$pf/IRs_Halvorn" "$manifest"
        check diff -r "$LINUX_BUILD/bin/presets" "$pf/presets"
        check diff -r "$LINUX_BUILD/vst3-presets/Dovedez/Dovedez_Halvorn" "$presets"
        check cmp -s "$ROOT/LICENSE" "$pf/LICENSE.txt"
        for notice in "fftw3:FFTW" "libsamplerate:libsamplerate" "libpng1.6:libpng" "libjpeg-turbo:libjpeg-turbo" \
            "libz-mingw-w64:zlib" "juce:JUCE" "mingw-w64:winpthreads" "gcc-mingw-w64:GCC RUNTIME LIBRARY EXCEPTION"; do
            check grep -qi "${notice#*:}" "$pf/Licences/${notice%%:*}.txt"
        done
        check test -d "$system_own"
        check python3 -c 'import sys; assert "Dovedez_Halvorn.exe".encode("utf-16-le") in open(sys.argv[1], "rb").read()' \
            "$shortcut"
        recorded="$(registry_value 'HKLM\Software\Halvorn' IrLibrary)"
        check test "$recorded" = "$pf_w\\Halvorn\\IRs_Halvorn"
        check test "$(registry_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Halvorn' UninstallString)" \
            = "\"$pf_w\\Halvorn\\uninstall.exe\""

        # The installed renderer with no --ir-root, as the Linux one.
        "$LINUX_BUILD/bin/halvorn-render" --ir-root "$LINUX_BUILD/bin" "$riff" "$inst/linux.wav" >/dev/null
        wine "$pf/halvorn-render.exe" "$(winpath "$riff")" "$(winpath "$inst/installed.wav")" >"$inst/render.log" 2>&1 \
            || { cat "$inst/render.log"; }
        check python3 "$ROOT/scripts/windows-tests/same_wavs.py" "$TOLERANCE" "$inst/linux.wav" "$inst/installed.wav"
        # A copy elsewhere, %PROGRAMFILES% pointing nowhere: only the registry value leads to the library.
        mkdir -p "$inst/elsewhere"
        cp "$pf/halvorn-render.exe" "$inst/elsewhere/"
        elsewhere=("set ProgramFiles=C:\\nowhere" "set ProgramW6432=C:\\nowhere"
            "$(winpath "$inst/elsewhere/halvorn-render.exe") $(winpath "$riff") $(winpath "$inst/elsewhere/out.wav")")
        run_batch "${elsewhere[@]}" >"$inst/elsewhere.log" 2>&1 || cat "$inst/elsewhere.log"
        check python3 "$ROOT/scripts/windows-tests/same_wavs.py" "$TOLERANCE" "$inst/linux.wav" "$inst/elsewhere/out.wav"
        rm -f "$inst/elsewhere/out.wav"
        wine reg delete 'HKLM\Software\Halvorn' /v IrLibrary /f >/dev/null 2>&1
        if run_batch "${elsewhere[@]}" >"$inst/unrecorded.log" 2>&1 && [ -f "$inst/elsewhere/out.wav" ]; then
            installer_failed "without the registry value the library was found all the same"
        fi
        wine reg add 'HKLM\Software\Halvorn' /v IrLibrary /t REG_SZ /d "$recorded" /f >/dev/null 2>&1

        # halvorn-cab.exe from there writes the user's own IRs where the plug-in reads them; the renderer hears them.
        cp "$LINUX_BUILD/bin/IRs_Halvorn/96000/57_1_inch_cap_pres_3.wav" "$inst/my IR.wav"
        slot=(--mic 1 --model SM57 --position edge --distance grill --presence 2)
        HALVORN_USER_IRS="$inst/linux-own" HALVORN_SYSTEM_IRS="$inst/linux-system" \
            "$LINUX_BUILD/bin/halvorn-cab" import "$inst/my IR.wav" "${slot[@]}" >/dev/null
        wine "$pf/halvorn-cab.exe" import "$(winpath "$inst/my IR.wav")" "${slot[@]}" >"$inst/cab.log" 2>&1 \
            || installer_failed "the installed halvorn-cab.exe import: $(cat "$inst/cab.log")"
        check python3 "$ROOT/scripts/windows-tests/same_wavs.py" "$TOLERANCE" "$inst/linux-own" "$user_own"
        # (--ir-root names one library and no overlay: the Linux renderer finds its own beside itself.)
        HALVORN_USER_IRS="$inst/linux-own" HALVORN_SYSTEM_IRS="$inst/linux-system" \
            "$LINUX_BUILD/bin/halvorn-render" "$riff" "$inst/linux-own.wav" >/dev/null
        wine "$pf/halvorn-render.exe" "$(winpath "$riff")" "$(winpath "$inst/installed-own.wav")" >/dev/null 2>&1 || true
        check python3 "$ROOT/scripts/windows-tests/same_wavs.py" "$TOLERANCE" "$inst/linux-own.wav" "$inst/installed-own.wav"
        if python3 "$ROOT/scripts/windows-tests/same_wavs.py" 0.001 "$inst/linux.wav" "$inst/installed-own.wav" >/dev/null; then
            installer_failed "the installed renderer does not hear the own IR"
        fi
        # An administrator's IR for every user, and what a user keeps of the application.
        wine "$pf/halvorn-cab.exe" import --system "$(winpath "$inst/my IR.wav")" --mic 2 --model U87 \
            --position cone_near --distance grill --presence 1 >"$inst/cab-system.log" 2>&1 \
            || installer_failed "halvorn-cab.exe import --system: $(cat "$inst/cab-system.log")"
        check test -f "$system_own/48000/U87_grill_cone_near_pres_1.wav"
        settings="$(winepath -u "$appdata_w\\.quon-audio-plugins")"
        mkdir -p "$settings" "$(winepath -u "$profile_w\\Documents")"
        cp "$LINUX_BUILD/bin/presets/open-87.state" "$(winepath -u "$profile_w\\Documents")/my sound.state"
        echo '<PROPERTIES/>' >"$settings/Dovedez_Halvorn.xml"
        kept_files() {
            { find "$user_own" "$system_own" "$settings" "$(winepath -u "$profile_w\\Documents")" -type f -exec sha256sum {} + \
                || true; } | sort
        }
        kept_files >"$inst/kept-before"

        # Over an install, into another folder (/D= last, as written): the
        # earlier one goes first, through its own uninstaller; the own IRs stay.
        moved_w="C:\\Other Place\\Halvorn"
        moved="$(winepath -u "$moved_w")"
        run_batch "\"$(winpath "$setup")\" /S /D=$moved_w" >"$inst/setup-again.log" 2>&1 \
            || installer_failed "$setup /S over an installation: $(cat "$inst/setup-again.log")"
        check test ! -e "$pf"
        check factory_files_intact "$moved/IRs_Halvorn" "$manifest"
        check test -f "$vst3/Contents/x86_64-win/Dovedez_Halvorn.vst3"
        check test "$(registry_value 'HKLM\Software\Halvorn' IrLibrary)" = "$moved_w\\IRs_Halvorn"
        # The plug-in in Common Files, nothing beside it, in our VST3 host: it
        # reads the library the registry value names, in a folder of the user's choice.
        HALVORN_TEST_VST3_BUNDLE="$cpf_w\\VST3\\Dovedez_Halvorn.vst3" wine "$WIN_BUILD/bin/plugin_host_tests.exe" \
            --gtest_brief=1 --gtest_filter='Vst3Host.ScanFindsOnePlugInWithItsFixedIdentity:Vst3Host.HostSees*' \
            >"$inst/host.log" 2>&1 || installer_failed "our VST3 host on the installed plug-in: $(cat "$inst/host.log")"
        check grep -qF "Location of IRs: $moved_w\\IRs_Halvorn\\48000\\" "$inst/host.log"

        # Run in place (_?=) so that it has finished when wine returns.
        run_batch "\"$moved_w\\uninstall.exe\" /S _?=$moved_w" >"$inst/uninstall.log" 2>&1 \
            || installer_failed "uninstall.exe /S: $(cat "$inst/uninstall.log")"
        left="$({ find "$pf" "$moved" "$(dirname "$vst3")" "$(dirname "$(dirname "$presets")")" "$(dirname "$system_own")" \
            "$shortcut" 2>/dev/null || true; } | sort)"
        echo "left after uninstalling ($(wc -l <<<"$left") files and folders):"
        sed "s|^$WINEPREFIX/dosdevices/|  |" <<<"$left" | head -20
        expected_left="$(printf '%s\n' "$moved" "$moved/uninstall.exe" "$(dirname "$system_own")" "$system_own" \
            "$system_own"/{44100,48000,96000} "$system_own"/{44100,48000,96000}/U87_grill_cone_near_pres_1.wav | sort)"
        if [ "$left" != "$expected_left" ]; then
            installer_failed "the uninstaller left other files than the own IRs and itself"
            diff <(echo "$expected_left") <(echo "$left") | head -20
        fi
        kept_files >"$inst/kept-after"
        check diff "$inst/kept-before" "$inst/kept-after"
        if registry_has 'HKLM\Software\Halvorn' /v IrLibrary \
            || registry_has 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Halvorn'; then
            installer_failed "the uninstaller left its registry values"
        fi
        rm "$moved/uninstall.exe"
        check rmdir "$moved"
    fi
}
installer_checks

step "the cross-built tests"
# The plug-in finds its library beside its binary; Windows users get no symbolic link.
vst3="$WIN_BUILD/vst3/Dovedez_Halvorn.vst3"
rm -rf "$vst3/Contents/x86_64-win/IRs_Halvorn"
cp -r "$LINUX_BUILD/bin/IRs_Halvorn" "$vst3/Contents/x86_64-win/IRs_Halvorn"
# The processor tests play changes through the factory library beside them.
rm -rf "$WIN_BUILD/bin/IRs_Halvorn"
cp -r "$LINUX_BUILD/bin/IRs_Halvorn" "$WIN_BUILD/bin/IRs_Halvorn"
export HALVORN_TEST_VST3_BUNDLE
HALVORN_TEST_VST3_BUNDLE="$(winpath "$vst3")"
for t in file_io_tests ir_library_tests reference_tests convolution_tests processor_tests plugin_host_tests; do
    start=$SECONDS
    if wine "$WIN_BUILD/bin/$t.exe" --gtest_brief=1 >"$work/$t.log" 2>&1; then
        echo "$t: $(grep -o 'PASSED.*' "$work/$t.log" | tail -1) ($((SECONDS - start)) s)"
    else
        echo "FAILED: $t"
        grep -E "Failure|FAILED|Unhandled" -A4 "$work/$t.log" | head -40
        failures=$((failures + 1))
    fi
done
rm -rf "$vst3/Contents/x86_64-win/IRs_Halvorn" "$WIN_BUILD/bin/IRs_Halvorn"

step "done"
[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
echo "all passed"
