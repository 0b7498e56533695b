#!/usr/bin/env bash
# CPU and memory of the LV2 plug-in as a live host runs it, next to the peers
# that do the same work on the same 1 s IR. A small liblilv host
# (bench/lv2_paced_host.c) plays 48 kHz stereo noise through 1, 8 and 16
# instances at real-time pace, periods of 64 and 256 frames, at SCHED_FIFO
# when the system allows it. Two kinds of work:
#   dual mono, two convolutions (each input through one IR): ours with one
#     microphone heard (a mono IR in its slot, the room off) against LSP
#     Impulse Responses Stereo with that IR on both channels and x42 zeroconvo
#     with a stereo IR (one channel each);
#   true stereo, four convolutions (each input to both outputs): ours at its
#     defaults (a stereo room pair) against LSP Impulse Reverb Stereo with its
#     four convolvers on the same four paths and x42 zeroconvo with a
#     four-channel IR.
#
#   bash bench/plugin-cpu.sh [--rounds N] [--rounds-16 N] [--seconds S] [--settle S] [--bundle DIR] [--input noise|silence] [--work dual|true|both] [--no-switch] [--keep] [--from-runs DIR]
#
# Besides the mean CPU it prints the worst periods: each period's processing
# time (all instances together, the audio thread's CPU time and the wall
# clock) as p50, p99, p99.9 and the maximum, as fractions of the period, and
# the periods that finished after their deadline. Ours also runs with the
# close microphone switched every 50 ms (engine swaps, old engines ringing
# out), unless --no-switch. x42 zeroconvo computes its later partitions on
# threads of its own: its audio thread's times leave that work out.
# --rounds-16 runs the 16-instance cells in the first N rounds only (2).
#
# --work measures one kind of work only: more rounds in the same time where
# the figures lie close.
# --input silence feeds exact zeros, as a host does to a track that is not
# playing: what an idle instance costs.
# --keep leaves the work folder (every run's raw output) in /tmp and names it;
# --from-runs DIR prints the tables again from such a folder's runs (give
# the same --rounds, --work and --no-switch), measuring nothing.
#
# Shared machines are noisy: the configurations are interleaved round by round
# (in a rotating order) and each figure is the median over rounds of the run's
# process CPU minus the host's own cost measured in the same round.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ROUNDS=3
ROUNDS16=2
SWITCH=1
RUN_SECONDS=6
SETTLE=2
BUNDLE="$ROOT/build/plugins/Dovedez_Halvorn.lv2"
LOCK=/tmp/halvorn-build.lock
KEEP=0
INPUT=noise
WORK_KINDS=both
FROM_RUNS=""

while [ $# -gt 0 ]; do
    case "$1" in
        --rounds) ROUNDS="$2"; shift 2 ;;
        --rounds-16) ROUNDS16="$2"; shift 2 ;;
        --no-switch) SWITCH=0; shift ;;
        --seconds) RUN_SECONDS="$2"; shift 2 ;;
        --settle) SETTLE="$2"; shift 2 ;;
        --bundle) BUNDLE="$(cd "$2" && pwd)"; shift 2 ;;
        --input) INPUT="$2"; shift 2 ;;
        --work) WORK_KINDS="$2"; shift 2 ;;
        --keep) KEEP=1; shift ;;
        --from-runs) FROM_RUNS="$(cd "$2" && pwd)"; shift 2 ;;
        *) echo "usage: bash bench/plugin-cpu.sh [--rounds N] [--rounds-16 N] [--seconds S] [--settle S] [--bundle DIR] [--input noise|silence] [--work dual|true|both] [--no-switch] [--keep] [--from-runs DIR]" >&2; exit 2 ;;
    esac
done

case "$INPUT" in
    noise) INPUT_ARGS=() ;;
    silence) INPUT_ARGS=(--silent-input) ;;
    *) echo "--input is noise or silence, not $INPUT" >&2; exit 2 ;;
esac
case "$WORK_KINDS" in
    dual) PLUGINS=(dual-ours dual-lsp dual-x42) ;;
    true) PLUGINS=(true-ours true-lsp true-x42) ;;
    both) PLUGINS=(dual-ours dual-lsp dual-x42 true-ours true-lsp true-x42) ;;
    *) echo "--work is dual, true or both, not $WORK_KINDS" >&2; exit 2 ;;
esac
# oursw: ours with the close microphone switched every 50 ms.
if [ "$SWITCH" = 1 ]; then
    for p in "${PLUGINS[@]}"; do
        [ "${p#*-}" = ours ] && PLUGINS+=("${p%-*}-oursw")
    done
fi

OURS=https://dovedez.example/plugins/halvorn
LSP=http://lsp-plug.in/plugins/lv2/impulse_responses_stereo
LSP_REVERB=http://lsp-plug.in/plugins/lv2/impulse_reverb_stereo
X42='http://gareus.org/oss/lv2/zeroconvolv#CfgStereo'
MIC_SWITCH="$OURS:mic1_is_selected_C414,$OURS:mic1_is_selected_SM57,50"

PACKAGES=(gcc libc6-dev pkg-config liblilv-dev lv2-dev lsp-plugins-lv2 x42-plugins)
missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}" >&2
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi

WORK="$(mktemp -d /tmp/halvorn-plugin-cpu.XXXXXX)"
if [ "$KEEP" = 1 ]; then
    trap 'echo "raw runs kept in $WORK/runs" >&2' EXIT
else
    trap 'rm -rf "$WORK"' EXIT
fi
HOST="$WORK/lv2_paced_host"
cc -O2 -std=c11 -Wall -Wextra "$ROOT/bench/lv2_paced_host.c" -o "$HOST" \
    $(pkg-config --cflags --libs lilv-0) -lpthread -lm

# Builds share the machine and the build folder: one at a time, and the bundle
# is copied only between builds, so a rebuild in progress is never measured.
if [ ! -f "$BUNDLE/manifest.ttl" ]; then
    echo "No LV2 bundle at $BUNDLE: building it" >&2
    if [ -f "$ROOT/build/CMakeCache.txt" ]; then
        flock "$LOCK" cmake --build "$ROOT/build" --target halvorn_plugins >&2
    else
        flock "$LOCK" bash "$ROOT/scripts/halvorn.sh" build >&2
    fi
fi
# The bundle's IRs_Halvorn is a relative link to the build's library: the
# copy takes the library itself, so the IRs replaced below are the copy's.
flock "$LOCK" cp -rL "$BUNDLE" "$WORK/ours.lv2"
[ -f "$WORK/ours.lv2/manifest.ttl" ] && [ -f "$WORK/ours.lv2/Dovedez_Halvorn.so" ] \
    || { echo "the copied bundle is incomplete" >&2; exit 1; }

# One IR for all, 1 s of decaying noise, 32-bit float: mono for the dual-mono
# work, stereo and four channels (the stereo pair twice) for true stereo.
IR_MONO="$WORK/ir-mono.wav" IR_STEREO="$WORK/ir-stereo.wav" IR_FOUR="$WORK/ir-four.wav"
"$HOST" --write-ir "$IR_MONO" --rate 48000 --ir-seconds 1 --ir-channels 1
"$HOST" --write-ir "$IR_STEREO" --rate 48000 --ir-seconds 1 --ir-channels 2
"$HOST" --write-ir "$IR_FOUR" --rate 48000 --ir-seconds 1 --ir-channels 4

# Ours reads its IRs from its bundle. True stereo: the default room IR (NT5
# pair, live room, presence 1) is the longest chain and sets the IR sum's
# length, so the stereo IR takes its place; the sum is one stereo IR, four
# paths for a stereo input. Dual mono: the factory preset "tight-57-edge"
# (microphone 1 alone, the room off) with the mono IR in microphone 1's slot
# (SM57, edge, grill, its presence 2): one mono IR, one path per input channel.
LIBRARY48="$WORK/ours.lv2/IRs_Halvorn/48000"
for f in NT5_stereo_live_room_pres_1.wav 57_grill_edge_pres_2.wav; do
    [ -f "$LIBRARY48/$f" ] || { echo "no $f in the copied bundle's library" >&2; exit 1; }
done
cp "$IR_STEREO" "$LIBRARY48/NT5_stereo_live_room_pres_1.wav"
cp "$IR_MONO" "$LIBRARY48/57_grill_edge_pres_2.wav"
# The switch goes between SM57 and C414 at the same place: for dual mono both
# hold the 1 s IR, so the work stays the same, and every switch rebuilds the
# engine and lets the old one ring out.
[ -f "$LIBRARY48/C414_grill_edge_pres_2.wav" ] || { echo "no C414_grill_edge_pres_2.wav in the copied bundle's library" >&2; exit 1; }
cp "$IR_MONO" "$LIBRARY48/C414_grill_edge_pres_2.wav"
PRESETS="$(dirname "$BUNDLE")/Dovedez_Halvorn_Presets.lv2/manifest.ttl"
STATE_STRING="$(awk '/#preset-tight-57-edge>/ { p = 1 } p && /StateString>/ { print $2; exit }' "$PRESETS")"
[ -n "$STATE_STRING" ] || { echo "no state for tight-57-edge in $PRESETS" >&2; exit 1; }
cat > "$WORK/ours-dual-mono.ttl" <<EOF
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix state: <http://lv2plug.in/ns/ext/state#> .

<>
	a pset:Preset ;
	lv2:appliesTo <$OURS> ;
	state:state [ <$OURS:StateString> $STATE_STRING ] .
EOF
RENDER="$ROOT/build/bin/halvorn-render"
if [ -x "$RENDER" ]; then
    # The renderer reads the copied library the way the plug-in does; an IR it
    # could not read would fail here instead of making ours look cheap.
    for preset in studio-blend tight-57-edge; do
        "$RENDER" --ir-root "$WORK/ours.lv2" --preset "$preset" "$IR_STEREO" "$WORK/check.wav" >/dev/null 2>"$WORK/check.log" \
            || { cat "$WORK/check.log" >&2; echo "the copied library does not load ($preset)" >&2; exit 1; }
    done
fi

# x42 zeroconvo takes its IR only from restored state: a stereo IR for two
# paths, a four-channel one for four.
x42_state() { # folder ir
    mkdir -p "$1"
    cp "$2" "$1/ir.wav"
    cat > "$1/state.ttl" <<EOF
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix state: <http://lv2plug.in/ns/ext/state#> .

<>
	a pset:Preset ;
	lv2:appliesTo <$X42> ;
	lv2:port [ lv2:symbol "buffered" ; pset:value 0.0 ] ;
	state:state [ <http://gareus.org/oss/lv2/zeroconvolv#ir> <ir.wav> ] .
EOF
}
x42_state "$WORK/x42-dual" "$IR_STEREO"
x42_state "$WORK/x42-true" "$IR_FOUR"

# Only the system's bundles, so a copy of ours installed in ~/.lv2 cannot
# stand in for the one under test.
export LV2_PATH=/usr/lib/lv2

# A configuration is WORK-PLUGIN-INSTANCES, or idle (the host alone).
args_for() {
    local work plugin instances
    IFS=- read -r work plugin instances <<<"$1"
    if [ "$work" = idle ]; then
        echo "--idle"
        return
    fi
    case "$work/$plugin" in
        dual/ours) echo "--plugin $OURS --bundle $WORK/ours.lv2 --state $WORK/ours-dual-mono.ttl" ;;
        true/ours) echo "--plugin $OURS --bundle $WORK/ours.lv2" ;;
        dual/oursw) echo "--plugin $OURS --bundle $WORK/ours.lv2 --state $WORK/ours-dual-mono.ttl --switch $MIC_SWITCH" ;;
        true/oursw) echo "--plugin $OURS --bundle $WORK/ours.lv2 --switch $MIC_SWITCH" ;;
        dual/lsp) echo "--plugin $LSP --set cs_l=1 --set cs_r=1 --set dry=0 --patch-path $LSP/ports#ifn0=$IR_MONO" ;;
        # The reverb's four convolvers are left to left, left to right, right
        # to left and right to right; each takes File 1 (0 is none) and a track.
        true/lsp) echo "--plugin $LSP_REVERB --set dry=0 --set csf0=1 --set csf1=1 --set csf2=1 --set csf3=1 --set cst0=0 --set cst1=1 --set cst2=1 --set cst3=0 --patch-path $LSP_REVERB/ports#ifn0=$IR_STEREO" ;;
        dual/x42) echo "--plugin $X42 --state $WORK/x42-dual/state.ttl --set buffered=0" ;;
        true/x42) echo "--plugin $X42 --state $WORK/x42-true/state.ttl --set buffered=0" ;;
    esac
    echo "--instances $instances"
}

RUNS="$WORK/runs"
mkdir -p "$RUNS"

run_host() { # name period seconds settle instances-override output
    local name="$1" period="$2" seconds="$3" settle="$4" out="$5"; shift 5
    # shellcheck disable=SC2046
    timeout $((60 + 4 * ${seconds%.*} + 4 * ${settle%.*})) "$HOST" $(args_for "$name") "$@" \
        --period "$period" --seconds "$seconds" --settle "$settle" --fifo >"$out.raw" 2>"$out.err" || return 1
    grep -E '^(result|thread|port|output) ' "$out.raw" >"$out"
}

field() { # file key -> value of key=... on the result line
    sed -n "s/^result .*[[:space:]]$2=\([^[:space:]]*\).*/\1/p" "$1"
}

# A plug-in whose IR did not load plays silence (the dry signal is off): its
# configurations are skipped.
CONFIGS=(idle)
for p in "${PLUGINS[@]}"; do CONFIGS+=("$p-1" "$p-8" "$p-16"); done
declare -A SKIP=()
LOAD_BEFORE="$(cut -d' ' -f1-3 /proc/loadavg)"
LOAD_AFTER="$LOAD_BEFORE"
if [ -n "$FROM_RUNS" ]; then
    RUNS="$FROM_RUNS"
else
for p in "${PLUGINS[@]}"; do
    out="$RUNS/probe-$p"
    reason=""
    if ! run_host "$p-1" 256 1 "$SETTLE" "$out"; then
        reason="the host failed"
        tail -5 "$out.err" >&2 || true
    else
        rms="$(sed -n 's/^output instance=0 rms=//p' "$out")"
        awk -v r="$rms" 'BEGIN { exit !(r + 0 < 1e-6) }' && reason="silent output, its IR did not load"
    fi
    if [ -n "$reason" ]; then
        echo "skipping $p: $reason" >&2
        SKIP[$p-1]=1 SKIP[$p-8]=1 SKIP[$p-16]=1
    fi
done

LOAD_BEFORE="$(cut -d' ' -f1-3 /proc/loadavg)"
echo "Measuring: $ROUNDS rounds x periods 64, 256 x ${#CONFIGS[@]} configurations, ${RUN_SECONDS} s each (load average $LOAD_BEFORE)" >&2
for ((round = 1; round <= ROUNDS; round++)); do
    for period in 64 256; do
        n=${#CONFIGS[@]}
        for ((i = 0; i < n; i++)); do
            name="${CONFIGS[$(((i + round) % n))]}"
            [ -n "${SKIP[$name]:-}" ] && continue
            [ "${name##*-}" = 16 ] && [ "$round" -gt "$ROUNDS16" ] && continue
            out="$RUNS/$name-p$period-r$round"
            if ! run_host "$name" "$period" "$RUN_SECONDS" "$SETTLE" "$out" "${INPUT_ARGS[@]}"; then
                echo "run $name period $period round $round failed" >&2
                tail -5 "$out.err" >&2 || true
                rm -f "$out"
            fi
        done
    done
    echo "  round $round done" >&2
done

# Memory: 8 instances each, the IR loaded and a few periods played.
# Three runs each, interleaved: when the host restores the state against the
# worker's first build decides how much an instance allocated on its way.
for m in 1 2 3; do
    for p in "${PLUGINS[@]}"; do
        [ -n "${SKIP[$p-8]:-}" ] && continue
        [ "${p#*-}" = oursw ] && continue
        run_host "$p-8" 256 1 "$SETTLE" "$RUNS/rss-$p-m$m" || rm -f "$RUNS/rss-$p-m$m"
    done
done
LOAD_AFTER="$(cut -d' ' -f1-3 /proc/loadavg)"
fi

median() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
spread() { # the values' min and max, as "min-max"
    sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { if (NR == 0) print "n/a"; else printf "%.4f-%.4f", lo, hi }'
}

# Net CPU per round: the run minus the host alone in the same round and period.
net_values() { # name period
    for ((round = 1; round <= ROUNDS; round++)); do
        local run="$RUNS/$1-p$2-r$round" idle="$RUNS/idle-p$2-r$round"
        [ -f "$run" ] && [ -f "$idle" ] || continue
        awk -v a="$(field "$run" cpu_per_audio_second)" -v b="$(field "$idle" cpu_per_audio_second)" 'BEGIN { print a - b }'
    done
}
# The filtered run files of one configuration (not their .raw and .err).
run_files() { # name period
    local round
    for ((round = 1; round <= ROUNDS; round++)); do
        [ -f "$RUNS/$1-p$2-r$round" ] && echo "$RUNS/$1-p$2-r$round"
    done
    return 0
}
late_total() { # name period
    run_files "$1" "$2" | xargs -r cat | sed -n 's/^result .*late_periods=\([0-9]*\).*/\1/p' | awk '{ s += $1 } END { print s + 0 }'
}
fmt() { awk -v v="$1" 'BEGIN { if (v == "nan") print "n/a"; else printf "%.4f", v }'; }
cell() { # name period: median (min-max over rounds)
    if [ -n "${SKIP[$1]:-}" ]; then
        echo "skipped"
        return
    fi
    echo "$(fmt "$(net_values "$1" "$2" | median)") ($(net_values "$1" "$2" | spread))"
}

label() {
    case "$1" in
        dual-ours | true-ours) echo "Halvorn (this build)" ;;
        dual-oursw | true-oursw) echo "Halvorn (this build), microphone switched every 50 ms" ;;
        dual-lsp) echo "LSP Impulse Responses Stereo $(dpkg-query -W -f='${Version}' lsp-plugins-lv2 2>/dev/null)" ;;
        true-lsp) echo "LSP Impulse Reverb Stereo $(dpkg-query -W -f='${Version}' lsp-plugins-lv2 2>/dev/null)" ;;
        dual-x42) echo "x42 zeroconvo $(dpkg-query -W -f='${Version}' x42-plugins 2>/dev/null), stereo IR (later partitions on its own threads)" ;;
        true-x42) echo "x42 zeroconvo $(dpkg-query -W -f='${Version}' x42-plugins 2>/dev/null), 4-channel IR (later partitions on its own threads)" ;;
    esac
}

echo
echo "Net CPU seconds per second of audio, $INPUT input (process utime+stime minus the host alone; median and range of $ROUNDS interleaved rounds of ${RUN_SECONDS} s; 48 kHz stereo, 1 s IR; $(nproc) cores, load average $LOAD_BEFORE before, $LOAD_AFTER after):"
echo
echo "| work | plug-in | 1 instance, period 64 | 1 instance, period 256 | 8 instances, period 64 | 8 instances, period 256 | late periods |"
echo "|---|---|---|---|---|---|---|"
for p in "${PLUGINS[@]}"; do
    [ "${p#*-}" = oursw ] && continue
    work="dual mono (2 paths)"
    [ "${p%%-*}" = true ] && work="true stereo (4 paths)"
    late=0
    for period in 64 256; do
        for k in 1 8; do late=$((late + $(late_total "$p-$k" "$period"))); done
    done
    echo "| $work | $(label "$p") | $(cell "$p-1" 64) | $(cell "$p-1" 256) | $(cell "$p-8" 64) | $(cell "$p-8" 256) | $late |"
done
idle64="$(for f in "$RUNS"/idle-p64-r*; do field "$f" cpu_per_audio_second; done | median)"
idle256="$(for f in "$RUNS"/idle-p256-r*; do field "$f" cpu_per_audio_second; done | median)"
echo "| | the host alone (subtracted above) | $(fmt "$idle64") | $(fmt "$idle256") | | | $(($(late_total idle 64) + $(late_total idle 256))) |"

# The worst periods: per run the quantiles of the periods' processing times;
# each cell is the median over rounds with the range.
tail_cell() { # name period key
    local values=() f
    for f in $(run_files "$1" "$2"); do
        values+=("$(field "$f" "$3")")
    done
    [ ${#values[@]} -eq 0 ] && { echo "n/a"; return; }
    local mid range
    mid="$(printf '%s\n' "${values[@]}" | median)"
    range="$(printf '%s\n' "${values[@]}" | spread)"
    echo "$(fmt "$mid") ($range)"
}
missed_total() { # name period
    run_files "$1" "$2" | xargs -r cat | sed -n 's/^result .*missed_deadlines=\([0-9]*\).*/\1/p' | awk '{ s += $1 } END { print s + 0 }'
}
sched_of() {
    cat "$RUNS"/*-r[0-9]* 2>/dev/null | grep '^result ' | sed -n 's/.* sched=\([^[:space:]]*\).*/\1/p' | sort | uniq -c \
        | awk '{ printf "%s%s in %d runs", (NR > 1 ? ", " : ""), $2, $1 }'
}
echo
echo "Worst periods: each period's processing time, all instances together, as a fraction of the period: the audio thread's CPU time (p50, p99.9, max) and the wall clock (p99.9, max); median over rounds (range); 16 instances in $ROUNDS16 round(s). Missed: periods that finished after their deadline, summed over rounds. Scheduling: $(sched_of). The wall clock includes waits for a processor: on a shared machine its tails are other processes' as much as the plug-in's."
for period in 64 256; do
    echo
    echo "Period $period:"
    echo
    echo "| work | plug-in | instances | CPU p50 | CPU p99 | CPU p99.9 | CPU max | wall p99.9 | wall max | missed | late |"
    echo "|---|---|---|---|---|---|---|---|---|---|---|"
    for p in "${PLUGINS[@]}"; do
        work="dual mono"
        [ "${p%%-*}" = true ] && work="true stereo"
        for k in 1 8 16; do
            [ -n "${SKIP[$p-$k]:-}" ] && continue
            echo "| $work | $(label "$p") | $k | $(tail_cell "$p-$k" "$period" thread_cpu_p50) | $(tail_cell "$p-$k" "$period" thread_cpu_p99) | $(tail_cell "$p-$k" "$period" thread_cpu_p999) | $(tail_cell "$p-$k" "$period" thread_cpu_max) | $(tail_cell "$p-$k" "$period" wall_p999) | $(tail_cell "$p-$k" "$period" wall_max) | $(missed_total "$p-$k" "$period") | $(late_total "$p-$k" "$period") |"
        done
    done
done

echo
echo "Resident memory (VmRSS) with 8 instances, IRs loaded (median of 3 runs; further instances: the range):"
echo
echo "| work | plug-in | first instance (with the library) | each further instance |"
echo "|---|---|---|---|"
for p in "${PLUGINS[@]}"; do
    [ "${p#*-}" = oursw ] && continue
    firsts=() furthers=()
    for f in "$RUNS/rss-$p-m"[0-9]; do
        [ -f "$f" ] || continue
        before="$(field "$f" rss_before_kib)" first="$(field "$f" rss_first_kib)" all="$(field "$f" rss_all_kib)"
        firsts+=("$(awk -v b="$before" -v f1="$first" 'BEGIN { print (f1 - b) / 1024 }')")
        furthers+=("$(awk -v f1="$first" -v a="$all" 'BEGIN { print (a - f1) / 7 / 1024 }')")
    done
    [ ${#firsts[@]} -gt 0 ] || continue
    w="dual mono"
    [ "${p%%-*}" = true ] && w="true stereo"
    echo "| $w | $(label "$p") | $(printf '%s\n' "${firsts[@]}" | median | awk '{ printf "%.1f", $1 }') MiB | $(printf '%s\n' "${furthers[@]}" | median | awk '{ printf "%.2f", $1 }') MiB ($(printf '%s\n' "${furthers[@]}" | spread)) |"
done

# Threads: ours starts JUCE's plug-in message thread (its name is too long for
# the kernel, so it keeps the host's) and one IR worker per instance.
thread_values() { # files-glob name key
    local pattern="$1" name="$2" key="$3"
    cat $pattern 2>/dev/null | grep "^thread .*name=\"$name\" started_by=plugin" \
        | sed -n "s/.*$key=\([^[:space:]]*\).*/\1/p"
}
if [[ " ${PLUGINS[*]} " == *" true-ours "* ]] && [ -z "${SKIP[true-ours-1]:-}" ]; then
    echo
    juce_cpu="$(thread_values "$RUNS/true-ours-1-p*-r*" lv2_paced_host cpu_per_audio_second | median)"
    juce_wake="$(thread_values "$RUNS/true-ours-1-p*-r*" lv2_paced_host wakeups_per_second | median)"
    prep_wake="$(thread_values "$RUNS/*-ours-[18]-p*-r*" "Halvorn IR prep" wakeups_per_second | median)"
    prep_cpu="$(thread_values "$RUNS/*-ours-[18]-p*-r*" "Halvorn IR prep" cpu_per_audio_second | median)"
    echo "JUCE plug-in message thread: median $(fmt "$juce_cpu") CPU s per audio s, $juce_wake wake-ups/s."
    echo "Halvorn IR prep (idle): median $prep_wake wake-ups/s per thread, $(fmt "$prep_cpu") CPU s per audio s."
fi
