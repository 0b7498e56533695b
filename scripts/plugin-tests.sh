#!/usr/bin/env bash
# Tests of the plug-ins in hosts: our VST3 host (with its editor test under
# Xvfb), the binaries' symbol check, the LV2 Turtle validation, LV2 live
# in jalv on a JACK server without a sound card, and both formats in Ardour
# driven headless from its Lua interpreter.
#
# usage: scripts/plugin-tests.sh [BUILD_DIR]   (default: build)
#        scripts/plugin-tests.sh --sanitized [BUILD_DIR]   (default: build-asan)
#   The second form runs only our VST3 host, editor included, with the plug-in
#   and the host both built with AddressSanitizer and UndefinedBehaviorSanitizer
#   (leaks checked); it configures BUILD_DIR when it does not exist yet.
# Installs the hosts and tools it needs with apt-get when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if [ "${1:-}" = "--sanitized" ]; then
    build=$(realpath -m "${2:-build-asan}")
    if [ ! -f "$build/CMakeCache.txt" ]; then
        cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DHALVORN_SANITIZE=ON -DHALVORN_BENCHMARKS=OFF >/dev/null
    fi
    echo "== building the sanitized plug-ins and our VST3 host"
    flock /tmp/halvorn-build.lock cmake --build "$build" --target halvorn_plugins plugin_host_tests -j2
    echo "== our VST3 host under AddressSanitizer (editor under Xvfb)"
    log="$build/plugin_host_tests.log"
    if ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
            xvfb-run -a "$build/bin/plugin_host_tests" --gtest_brief=1 >"$log" 2>&1; then
        grep -E '^\[  (PASSED|SKIPPED)' "$log"
        exit 0
    fi
    grep -E -A30 'Failure|^\[  FAILED|ERROR: (Address|Leak)Sanitizer|runtime error' "$log" | head -n 80
    echo "FAIL: VST3 host tests under AddressSanitizer (log: $log)"
    exit 1
fi
build=$(realpath "${1:-build}")
here="$root/scripts/plugin-tests"
source "$root/scripts/end-processes.sh"
export HALVORN_SCRIPTS="$root/scripts"

packages=(jackd2 jalv lilv-utils sordi lv2-dev xvfb xauth ardour)
missing=()
for p in "${packages[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "== installing ${missing[*]}"
    sudo_cmd=""; [ "$(id -u)" -eq 0 ] || sudo_cmd=sudo
    $sudo_cmd apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

echo "== building the plug-ins and their tests"
flock /tmp/halvorn-build.lock cmake --build "$build" --target halvorn_plugins plugin_host_tests halvorn-render -j2

vst3="$build/vst3/Dovedez_Halvorn.vst3"
lv2="$build/plugins/Dovedez_Halvorn.lv2"
lv2_presets="$build/plugins/Dovedez_Halvorn_Presets.lv2"
uri="https://dovedez.example/plugins/halvorn"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

echo "== ldd -r: nothing unresolved"
for so in "$vst3/Contents/x86_64-linux/Dovedez_Halvorn.so" "$lv2/Dovedez_Halvorn.so"; do
    if ldd -r "$so" 2>&1 | grep -E "undefined symbol|not found"; then
        fail "unresolved symbols in $so"
    else
        echo "ok $so"
    fi
done

echo "== the plug-in folder as an LV2 path: every entry a bundle lilv reads without an error"
# lilv takes every folder and file in an LV2 path entry for a bundle.
lv2ls_log=$(LV2_PATH="$build/plugins" lv2ls 2>&1 >/dev/null || true)
if [ -n "$lv2ls_log" ]; then
    echo "$lv2ls_log"
    fail "lilv reports errors in $build/plugins"
else
    echo "ok $build/plugins: $(LV2_PATH="$build/plugins" lv2ls | grep -c "^$uri\$") plug-in, no error"
fi

echo "== sord_validate against the LV2 standard's Turtle files"
# JUCE's generator writes these; they are listed, not ours to mend:
#  - lv2:portProperty on its patch parameters (they are lv2:Parameter, not
#    ports; hosts read lv2:toggled, lv2:enumeration and lv2:integer there all
#    the same, see plugin/Lv2TurtleFinisher.cpp, so the finisher adds
#    lv2:integer the same way)
#  - ui:noUserResize given as lv2:extensionData although it is a feature
#  - lv2:extensionData objects not typed lv2:ExtensionData
# Only the LV2 standard's own files: other bundles installed on the machine
# (peer plug-ins for the benchmarks, say) bring errors of their own.
mapfile -t specs < <(dpkg -L lv2-dev | grep '\.ttl$' | sort)
((${#specs[@]} > 20)) || fail "lv2-dev lists only ${#specs[@]} Turtle files"
report=$(sord_validate "${specs[@]}" "$lv2"/*.ttl "$lv2_presets"/*.ttl 2>&1 || true)
echo "$report" | tail -n 1
unexpected=$(echo "$report" | grep '^error' \
    | grep -v -e 'Subject not in domain <http://lv2plug.in/ns/lv2core#Port>' \
              -e 'Object not in range <http://lv2plug.in/ns/lv2core#Feature>' \
              -e 'Object not in range <http://lv2plug.in/ns/lv2core#ExtensionData>' || true)
if [ -n "$unexpected" ]; then
    echo "$unexpected"
    fail "Turtle errors beyond JUCE's generator"
fi

echo "== our VST3 host (headless; its editor test under Xvfb)"
# Only the editor test gets a display. With an X server reachable, the
# framework's VST3 hosting now and then releases its host context once too
# often when instances that processed on several threads are deleted (a
# use-after-free in VST3PluginInstance's destructor, in about 1 of 20 runs of
# OfflineHost.InstancesOnSeveralThreadsGiveEqualOutputs; never headless):
# README lists it as known.
editorTest="Vst3Host.TheEditorOpensAndClosesInAWindow"
# The processor prints its preparation; keep it in a log unless something fails.
if DISPLAY=unix:59999 "$build/bin/plugin_host_tests" --gtest_brief=1 --gtest_filter="-$editorTest" \
        >"$build/plugin_host_tests.log" 2>&1 \
    && xvfb-run -a "$build/bin/plugin_host_tests" --gtest_brief=1 --gtest_filter="$editorTest" \
        >>"$build/plugin_host_tests.log" 2>&1; then
    grep -E '^\[  (PASSED|SKIPPED)' "$build/plugin_host_tests.log"
else
    grep -E -A12 'Failure|^\[  FAILED|^\[  PASSED|Segmentation' "$build/plugin_host_tests.log"
    fail "VST3 host tests"
fi

echo "== LV2 live: jalv on JACK's dummy backend"
work=$(mktemp -d)
# Own IRs of this run only: the machine's are neither read nor written.
export HALVORN_USER_IRS="$work/user-own-IRs" HALVORN_SYSTEM_IRS="$work/system-own-IRs" XDG_DATA_HOME="$work/data"
pids=()
cleanup() {
    exec 7>&- 2>/dev/null || true
    end_processes "${pids[@]}"
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
# One name for every run: JACK's registry has eight server slots, and one
# that a killed server left is taken back only by a server of the same name.
# HALVORN_JACK_SERVER names another, for runs beside one already going.
export JACK_NO_AUDIO_RESERVATION=1 JACK_DEFAULT_SERVER="${HALVORN_JACK_SERVER:-halvorn-plugin-test}"
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 1024 >"$work/jackd.log" 2>&1 &
pids+=($!)
# A loaded machine can take a while to bring the server up.
for _ in $(seq 100); do
    jack_lsp >/dev/null 2>&1 && break
    sleep 0.2
done
jack_metro -n metro -b 240 -f 440 -A 0.3 -D 30 >"$work/metro.log" 2>&1 &
pids+=($!)
# jalv ends at the end of its input: a pipe held open until the script ends.
mkfifo "$work/jalv.in"
# Line-buffered, so that what it prints in answer to a command can be read at once.
LV2_PATH="$build/plugins" stdbuf -oL jalv -n plug "$uri" <"$work/jalv.in" >"$work/jalv.log" 2>&1 &
pids+=($!)
exec 7>"$work/jalv.in"
for _ in $(seq 50); do
    jack_lsp 2>/dev/null | grep -q '^plug:audio_out_2$' && break
    sleep 0.2
done
if ! jack_lsp | grep -q '^plug:audio_out_2$'; then
    cat "$work/jalv.log"
    fail "jalv did not load $uri"
else
    jack_connect metro:240_bpm plug:audio_in_1
    jack_connect metro:240_bpm plug:audio_in_2
    # Without real-time scheduling a busy machine makes JACK miss cycles, and
    # a missed cycle is a gap in the recording that no renderer reproduces.
    # A recording during which JACK reported an xrun is taken again.
    verdict="no recording without xruns"
    for attempt in 1 2 3; do
        xruns_before=$(grep -c 'XRun' "$work/jackd.log" || true)
        jack_rec -f "$work/live.wav" -d 6 -b 32 metro:240_bpm plug:audio_out_1 plug:audio_out_2 >"$work/rec.log" 2>&1
        if [ "$(grep -c 'XRun' "$work/jackd.log" || true)" != "$xruns_before" ]; then
            echo "attempt $attempt: JACK reported xruns during the recording"
            continue
        fi
        # The recorded source, rendered offline by the renderer with the same library.
        python3 - "$work/live.wav" "$work/source.wav" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
pos, fmt, body = 12, None, None
while pos + 8 <= len(data):
    tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
    if tag == b"fmt ": fmt = data[pos + 8:pos + 8 + size]
    if tag == b"data": body = data[pos + 8:pos + 8 + size]
    pos += 8 + size + (size & 1)
channels, rate = struct.unpack("<HI", fmt[2:8])
bits = struct.unpack("<H", fmt[14:16])[0]
width = bits // 8
frames = len(body) // (channels * width)
# The source channel twice: the plug-in got it on both inputs.
stereo = b"".join(body[i * channels * width:i * channels * width + width] * 2 for i in range(frames))
code = struct.unpack("<H", fmt[0:2])[0]
if code == 0xFFFE: code = struct.unpack("<H", fmt[24:26])[0]
out = open(sys.argv[2], "wb")
fmtchunk = struct.pack("<HHIIHH", code, 2, rate, rate * 2 * width, 2 * width, bits)
out.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmtchunk) + 8 + len(stereo)) + b"WAVE")
out.write(b"fmt " + struct.pack("<I", len(fmtchunk)) + fmtchunk + b"data" + struct.pack("<I", len(stereo)) + stereo)
PY
        if ! "$build/bin/halvorn-render" --ir-root "$lv2" "$work/source.wav" "$work/rendered.wav" >"$work/render.log" 2>&1; then
            cat "$work/render.log"
            verdict="halvorn-render failed"
            break
        fi
        if python3 "$root/scripts/compare_wav.py" --subject "the plug-in" "$work/live.wav" "$work/rendered.wav" 2.0 1e-4; then
            verdict=""
        else
            verdict="jalv's output differs from the renderer's"
        fi
        break
    done
    [ -z "$verdict" ] || fail "$verdict"

    # A preset chosen on jalv's console while it plays: jalv stops calling
    # run, restores the state and plays on. Chosen before any listing of the
    # presets: the console builds the state from what lilv read at start-up,
    # without loading anything more (listing them would). The preset's sound
    # must be heard (one IR reload takes milliseconds; a second is left for
    # it), the same as the renderer makes of the recorded source with it.
    # Measured as well: the plug-in's gain at 4 kHz over its gain at 100 Hz.
    preset=bright-57-cap
    beat=12000 # frames of one 240 bpm beat at 48 kHz
    before=$(python3 "$here/response_ratio.py" "$work/live.wav" 2.0 "$beat" 2>&1 || true)
    echo "preset ${uri}#preset-${preset}" >&7
    sleep 1
    verdict="no recording without xruns"
    for attempt in 1 2 3; do
        xruns_before=$(grep -c 'XRun' "$work/jackd.log" || true)
        jack_rec -f "$work/preset.wav" -d 5 -b 32 metro:240_bpm plug:audio_out_1 plug:audio_out_2 >"$work/rec.log" 2>&1
        if [ "$(grep -c 'XRun' "$work/jackd.log" || true)" != "$xruns_before" ]; then
            echo "attempt $attempt: JACK reported xruns during the recording"
            continue
        fi
        python3 - "$work/preset.wav" "$work/preset-source.wav" <<'PY'
import os, sys
sys.path.insert(0, os.environ["HALVORN_SCRIPTS"])
from compare_wav import read_float_wav
import struct
rate, channels = read_float_wav(sys.argv[1])
source = channels[0]
body = struct.pack("<%df" % (2 * len(source)), *[v for s in source for v in (s, s)])
fmt = struct.pack("<HHIIHH", 3, 2, rate, rate * 8, 8, 32)
with open(sys.argv[2], "wb") as out:
    out.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(body)) + b"WAVE")
    out.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(body)) + body)
PY
        if ! "$build/bin/halvorn-render" --ir-root "$lv2" --preset "$preset" \
                "$work/preset-source.wav" "$work/preset-rendered.wav" >"$work/render.log" 2>&1; then
            cat "$work/render.log"
            verdict="halvorn-render --preset $preset failed"
            break
        fi
        after=$(python3 "$here/response_ratio.py" "$work/preset.wav" 2.0 "$beat" 2>&1 || true)
        echo "4 kHz / 100 Hz: $before dB at the defaults, $after dB after choosing $preset in jalv's console"
        if python3 "$root/scripts/compare_wav.py" --subject "the plug-in after the preset" \
                "$work/preset.wav" "$work/preset-rendered.wav" 2.0 1e-4; then
            verdict=""
        else
            verdict="jalv's output after choosing $preset differs from the renderer's with that preset"
        fi
        break
    done
    [ -z "$verdict" ] || fail "$verdict"

    # The factory presets, found by lilv beside the plug-in, as jalv lists them.
    echo "presets" >&7
    expected=$("$build/bin/halvorn-render" --list-presets | wc -l)
    for _ in $(seq 25); do
        [ "$(grep -c "${uri}#preset-" "$work/jalv.log" || true)" -ge "$expected" ] && break
        sleep 0.2
    done
    listed=$(grep -c "${uri}#preset-" "$work/jalv.log" || true)
    if [ "$listed" -eq "$expected" ] && [ "$expected" -gt 0 ]; then
        echo "ok jalv lists the $listed factory presets"
    else
        grep -i preset "$work/jalv.log" || true
        fail "jalv lists $listed factory presets, not $expected"
    fi
fi

echo "== Ardour: LV2 and VST3 on a track, saved, reopened and bounced"
# A home of its own: the bundles in Ardour's default plug-in folders and no
# user settings of the machine's.
ardour_home="$work/ardour-home"
mkdir -p "$ardour_home/.vst3" "$ardour_home/.lv2"
ln -s "$vst3" "$ardour_home/.vst3/"
ln -s "$lv2" "$ardour_home/.lv2/"
# Ardour's session run only reads its plug-in cache; its scanner fills it.
HOME="$ardour_home" LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f \
    "$ardour_home/.vst3/$(basename "$vst3")" >"$work/vst3-scan.log" 2>&1 \
    || { cat "$work/vst3-scan.log"; fail "Ardour's VST3 scanner"; }

# Runs the session script; true when it got through. The script waits after
# its last line for the process to be ended here (Ardour may hang on exit).
ardour_lua() {
    local log=$1; shift
    HOME="$ardour_home" ardour7-lua "$here/ardour_session.lua" "$@" >"$log" 2>&1 &
    local pid=$!
    for _ in $(seq 1200); do
        grep -q '^HALVORN-ARDOUR-DONE' "$log" && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill "$pid" 2>/dev/null; then sleep 1; kill -9 "$pid" 2>/dev/null || true; fi
    wait "$pid" 2>/dev/null || true
    if grep -q '^HALVORN-ARDOUR-DONE' "$log"; then return 0; fi
    grep -v -e '^$' -e '^\.' "$log" | tail -n 25
    return 1
}

# Presence of amplifier 1 at 4 (0.75 of the control's range: 1..5 for LV2,
# whose controls have the real range, 0..1 for VST3), microphone 1's
# position written as 1.6 (a step: 2 is heard) and microphone 2 off: all
# audible, the last a request the plug-in serves on its worker.
# Each control is given by its identifier and by the name users read: Ardour
# names a VST3 control by the latter, an LV2 one after its URI.
settings=("amp1_presence|Mic 1 Presence=0.75" "mic1_position|Mic 1 Position=0.5333333" "mic2_is_activated|Mic 2=0")
render_settings=(--set amp1_presence=4 --set mic1_position=2 --set mic2_is_activated=0)
# What Ardour reads back of those, normalised: the defaults before the
# writes (presence 2, position 1, on), the values heard after them.
initial_values=(0.25 0.333333 1)
heard_values=(0.75 0.666667 0)
# The values of "NAME VALUE" lines of one kind in a log, one a line.
values_of() { sed -n "s/^$1 .* \([-0-9.e]*\)\$/\1/p" "$2"; }
# True when the two lists of numbers are the same within 1e-5.
same_values() {
    [ "$1" = "$2" ] && return 0
    paste -d' ' <(echo "$1" | tr ' ' '\n') <(echo "$2" | tr ' ' '\n') \
        | awk 'NF != 2 || $1 - $2 > 1e-5 || $2 - $1 > 1e-5 { bad = 1 } END { exit bad }'
}
check="$here/ardour_check.py"
for kind in LV2 VST3; do
    # Sessions store these; they must never change.
    if [ "$kind" = LV2 ]; then id=$uri; else id=ABCDEF019182FAEB4476647A486C766E; fi
    # VST3 parameters read back through Ardour's controls. Ardour 7's LV2
    # property controls hold only what Ardour itself wrote: the plug-in's
    # patch:Set reaches Ardour's plug-in (and its generic plug-in window),
    # never the control a session script reads. So for LV2 what Ardour reads
    # is printed, not checked, and for both formats the state Ardour saved
    # after reopening is checked as well.
    readback=(); [ "$kind" = VST3 ] && readback=("amp1_presence|Mic 1 Presence" "mic1_position|Mic 1 Position" "mic2_is_activated|Mic 2")
    session="$work/ardour-$kind"
    out="$work/ardour-$kind-bounce"
    mkdir -p "$out"
    if ! ardour_lua "$out/create.log" create "$session" "$kind" "$id" 2 "${settings[@]}"; then
        fail "Ardour $kind: session with the plug-in"
        continue
    fi
    grep -E '^(INITIAL|PARAM|HEARD|RANGE)' "$out/create.log" | sed "s/^/$kind created: /"
    if [ "$kind" = VST3 ]; then
        same_values "$(values_of INITIAL "$out/create.log")" "$(printf '%s\n' "${initial_values[@]}")" \
            || fail "Ardour $kind: a new instance does not read the defaults"
        same_values "$(values_of HEARD "$out/create.log")" "$(printf '%s\n' "${heard_values[@]}")" \
            || fail "Ardour $kind: the written values do not read back as heard"
    fi
    # The processor's flags are read-only: Ardour offers no control for them.
    controls=$(grep -c '^CONTROL ' "$out/create.log" || true)
    internal=$(grep -E '^CONTROL .*(\(internal\)|load_new_IR|create_new_IRsum|eco_mode__was_toggled|has_clipped)' "$out/create.log" || true)
    if [ -n "$internal" ] || [ "$controls" -lt 30 ]; then
        echo "$internal"
        fail "Ardour $kind: $controls controls, internal flags among them"
    else
        echo "$kind: Ardour offers $controls controls, no internal flag"
    fi
    if ! ardour_lua "$out/reload.log" reload "$session" "$kind" "$id" "${readback[@]}"; then
        fail "Ardour $kind: reopening the session"
        continue
    fi
    grep -E '^PARAM' "$out/reload.log" | sed "s/^/$kind reopened: /" || true
    mapfile -t sources < <(sed -n 's/^SOURCE //p' "$out/create.log")
    python3 "$check" join "$out/source.wav" "${sources[@]}"
    mapfile -t bounced < <(sed -n 's/^BOUNCED //p' "$out/create.log")
    python3 "$check" join "$out/created.wav" "${bounced[@]}"
    mapfile -t bounced < <(sed -n 's/^BOUNCED //p' "$out/reload.log")
    python3 "$check" join "$out/reloaded.wav" "${bounced[@]}"
    "$build/bin/halvorn-render" --ir-root "$lv2" "${render_settings[@]}" --write-state "$out/expected.state" \
        "$out/source.wav" "$out/rendered.wav" >"$out/render.log" 2>&1 || { cat "$out/render.log"; fail "halvorn-render"; continue; }
    "$build/bin/halvorn-render" --ir-root "$lv2" "$out/source.wav" "$out/defaults.wav" >>"$out/render.log" 2>&1
    if [ "$kind" = VST3 ]; then
        diff <(sed -n 's/^HEARD /PARAM /p' "$out/create.log") <(grep '^PARAM' "$out/reload.log") \
            || fail "Ardour $kind: parameters differ after reopening"
    fi
    python3 "$check" state "$session" "$kind" "$out/saved.xml" \
        && python3 "$check" same-settings "$out/saved.xml" "$out/expected.state" \
        || fail "Ardour $kind: saved state"
    for take in created reloaded; do
        echo -n "$kind $take: "
        python3 "$check" compare "$out/$take.wav" "$out/rendered.wav" 1e-4 \
            || fail "Ardour $kind: $take bounce differs from the renderer's"
    done
    python3 "$check" differs "$out/created.wav" "$out/defaults.wav" 0.01 || fail "Ardour $kind: settings not heard"
done

if ((failures)); then
    echo "== $failures plug-in test group(s) failed"
    exit 1
fi
echo "== all plug-in tests passed"
