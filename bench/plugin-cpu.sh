#!/usr/bin/env bash
# CPU and memory of the LV2 plug-in as a live host runs it, next to two other
# convolvers on the same 1 s stereo IR: LSP Impulse Responses Stereo and x42
# zeroconvo. A small liblilv host (bench/lv2_paced_host.c) plays 48 kHz stereo
# noise through N instances at real-time pace, periods of 64 and 256 frames.
#
#   bash bench/plugin-cpu.sh [--rounds N] [--seconds S] [--settle S] [--bundle DIR] [--input noise|silence] [--keep]
#
# --input silence feeds exact zeros, as a host does to a track that is not
# playing: what an idle instance costs.
# --keep leaves the work folder (every run's raw output) in /tmp and names it.
#
# Shared machines are noisy: the configurations are interleaved round by round
# (in a rotating order) and each figure is the median over rounds of the run's
# process CPU minus the host's own cost measured in the same round.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ROUNDS=5
RUN_SECONDS=10
SETTLE=3
BUNDLE="$ROOT/build/plugins/Dovedez_Halvorn.lv2"
LOCK=/tmp/halvorn-build.lock
KEEP=0
INPUT=noise

while [ $# -gt 0 ]; do
    case "$1" in
        --rounds) ROUNDS="$2"; shift 2 ;;
        --seconds) RUN_SECONDS="$2"; shift 2 ;;
        --settle) SETTLE="$2"; shift 2 ;;
        --bundle) BUNDLE="$(cd "$2" && pwd)"; shift 2 ;;
        --input) INPUT="$2"; shift 2 ;;
        --keep) KEEP=1; shift ;;
        *) echo "usage: bash bench/plugin-cpu.sh [--rounds N] [--seconds S] [--settle S] [--bundle DIR] [--input noise|silence] [--keep]" >&2; exit 2 ;;
    esac
done

case "$INPUT" in
    noise) INPUT_ARGS=() ;;
    silence) INPUT_ARGS=(--silent-input) ;;
    *) echo "--input is noise or silence, not $INPUT" >&2; exit 2 ;;
esac

OURS=https://dovedez.example/plugins/halvorn
LSP=http://lsp-plug.in/plugins/lv2/impulse_responses_stereo
X42='http://gareus.org/oss/lv2/zeroconvolv#CfgStereo'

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
flock "$LOCK" cp -a "$BUNDLE" "$WORK/ours.lv2"
[ -f "$WORK/ours.lv2/manifest.ttl" ] && [ -f "$WORK/ours.lv2/Dovedez_Halvorn.so" ] \
    || { echo "the copied bundle is incomplete" >&2; exit 1; }

# One IR for all: 1 s of decaying stereo noise, 32-bit float. Ours reads its
# IRs from its bundle; the default room IR (NT5 pair, live room, presence 1)
# is the longest chain and sets the IR sum's length, so it takes its place.
IR="$WORK/ir.wav"
"$HOST" --write-ir "$IR" --rate 48000 --ir-seconds 1
ROOM_IR="$WORK/ours.lv2/IRs_Halvorn/48000/NT5_stereo_live_room_pres_1.wav"
[ -f "$ROOM_IR" ] || { echo "no default room IR in the bundle: $ROOM_IR" >&2; exit 1; }
cp "$IR" "$ROOM_IR"
RENDER="$ROOT/build/bin/halvorn-render"
if [ -x "$RENDER" ]; then
    # The renderer reads the copied library the way the plug-in does; a room IR
    # it could not read would fail here instead of making ours look cheap.
    "$RENDER" --ir-root "$WORK/ours.lv2" "$IR" "$WORK/check.wav" >/dev/null 2>"$WORK/check.log" \
        || { cat "$WORK/check.log" >&2; echo "the copied library does not load" >&2; exit 1; }
fi

# x42 zeroconvo takes its IR only from restored state.
mkdir -p "$WORK/x42"
cp "$IR" "$WORK/x42/ir.wav"
cat > "$WORK/x42/state.ttl" <<EOF
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix state: <http://lv2plug.in/ns/ext/state#> .

<>
	a pset:Preset ;
	lv2:appliesTo <$X42> ;
	lv2:port [ lv2:symbol "buffered" ; pset:value 0.0 ] ;
	state:state [ <http://gareus.org/oss/lv2/zeroconvolv#ir> <ir.wav> ] .
EOF

# Only the system's bundles, so a copy of ours installed in ~/.lv2 cannot
# stand in for the one under test.
export LV2_PATH=/usr/lib/lv2

args_for() {
    case "$1" in
        idle) echo "--idle" ;;
        ours1) echo "--plugin $OURS --bundle $WORK/ours.lv2 --instances 1" ;;
        ours8) echo "--plugin $OURS --bundle $WORK/ours.lv2 --instances 8" ;;
        lsp) echo "--plugin $LSP --set cs_l=1 --set cs_r=2 --set dry=0 --patch-path $LSP/ports#ifn0=$IR" ;;
        x42) echo "--plugin $X42 --state $WORK/x42/state.ttl --set buffered=0" ;;
    esac
}

RUNS="$WORK/runs"
mkdir -p "$RUNS"

run_host() { # name period seconds settle instances-override output
    local name="$1" period="$2" seconds="$3" settle="$4" out="$5"; shift 5
    # shellcheck disable=SC2046
    timeout $((60 + 4 * ${seconds%.*} + 4 * ${settle%.*})) "$HOST" $(args_for "$name") "$@" \
        --period "$period" --seconds "$seconds" --settle "$settle" >"$out.raw" 2>"$out.err" || return 1
    grep -E '^(result|thread|port|output) ' "$out.raw" >"$out"
}

field() { # file key -> value of key=... on the result line
    sed -n "s/^result .*[[:space:]]$2=\([^[:space:]]*\).*/\1/p" "$1"
}

# A peer whose IR did not load plays silence (its dry signal is off): skip it.
CONFIGS=(idle ours1 lsp x42 ours8)
declare -A SKIP=()
for name in ours1 lsp x42; do
    out="$RUNS/probe-$name"
    if ! run_host "$name" 256 1 "$SETTLE" "$out"; then
        echo "skipping $name: the host failed (see below)" >&2
        tail -5 "$out.err" >&2 || true
        SKIP[$name]=1
        continue
    fi
    rms="$(sed -n 's/^output instance=0 rms=//p' "$out")"
    if awk -v r="$rms" 'BEGIN { exit !(r + 0 < 1e-6) }'; then
        echo "skipping $name: silent output, its IR did not load" >&2
        SKIP[$name]=1
    fi
done
[ -n "${SKIP[ours1]:-}" ] && SKIP[ours8]=1

LOAD_BEFORE="$(cut -d' ' -f1-3 /proc/loadavg)"
echo "Measuring: $ROUNDS rounds x periods 64, 256 x ${CONFIGS[*]}, ${RUN_SECONDS} s each (load average $LOAD_BEFORE)" >&2
for ((round = 1; round <= ROUNDS; round++)); do
    for period in 64 256; do
        n=${#CONFIGS[@]}
        for ((i = 0; i < n; i++)); do
            name="${CONFIGS[$(((i + round) % n))]}"
            [ -n "${SKIP[$name]:-}" ] && continue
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
for name in ours8 lsp x42; do
    [ -n "${SKIP[$name]:-}" ] && continue
    extra=()
    [ "$name" != ours8 ] && extra=(--instances 8)
    run_host "$name" 256 1 "$SETTLE" "$RUNS/rss-$name" "${extra[@]}" || rm -f "$RUNS/rss-$name"
done
LOAD_AFTER="$(cut -d' ' -f1-3 /proc/loadavg)"

median() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Net CPU per round: the run minus the host alone in the same round and period.
net_values() { # name period
    for ((round = 1; round <= ROUNDS; round++)); do
        local run="$RUNS/$1-p$2-r$round" idle="$RUNS/idle-p$2-r$round"
        [ -f "$run" ] && [ -f "$idle" ] || continue
        awk -v a="$(field "$run" cpu_per_audio_second)" -v b="$(field "$idle" cpu_per_audio_second)" 'BEGIN { print a - b }'
    done
}
late_total() { # name period
    cat "$RUNS/$1-p$2-r"* 2>/dev/null | sed -n 's/^result .*late_periods=\([0-9]*\).*/\1/p' | awk '{ s += $1 } END { print s + 0 }'
}
latency_of() { # name
    local f
    f="$(ls "$RUNS/$1"-p256-r* 2>/dev/null | head -1)"
    [ -n "$f" ] && sed -n 's/^port instance=0 symbol=\(latency\|out_latency\) value=//p' "$f" | head -1
}
fmt() { awk -v v="$1" 'BEGIN { if (v == "nan") print "n/a"; else printf "%.4f", v }'; }

label() {
    case "$1" in
        ours1) echo "Halvorn (this build), 1 instance" ;;
        ours8) echo "Halvorn (this build), 8 instances" ;;
        lsp) echo "LSP Impulse Responses Stereo $(dpkg-query -W -f='${Version}' lsp-plugins-lv2 2>/dev/null)" ;;
        x42) echo "x42 zeroconvo CfgStereo, buffered=0 ($(dpkg-query -W -f='${Version}' x42-plugins 2>/dev/null))" ;;
    esac
}

echo
echo "Net CPU seconds per second of audio (process utime+stime minus the host alone; median of $ROUNDS interleaved rounds of ${RUN_SECONDS} s; 48 kHz stereo $INPUT, 1 s stereo IR; $(nproc) cores, load average $LOAD_BEFORE before, $LOAD_AFTER after):"
echo
echo "| plug-in | period 64 | period 256 | latency | late periods (64 / 256) |"
echo "|---|---|---|---|---|"
for name in ours1 ours8 lsp x42; do
    if [ -n "${SKIP[$name]:-}" ]; then
        echo "| $(label "$name") | skipped | skipped | | |"
        continue
    fi
    m64="$(net_values "$name" 64 | median)"
    m256="$(net_values "$name" 256 | median)"
    cell64="$(fmt "$m64")" cell256="$(fmt "$m256")"
    if [ "$name" = ours8 ]; then
        cell64="$cell64 ($(fmt "$(awk -v v="$m64" 'BEGIN { print v / 8 }')") each)"
        cell256="$cell256 ($(fmt "$(awk -v v="$m256" 'BEGIN { print v / 8 }')") each)"
    fi
    echo "| $(label "$name") | $cell64 | $cell256 | $(latency_of "$name") | $(late_total "$name" 64) / $(late_total "$name" 256) |"
done
idle64="$(for f in "$RUNS"/idle-p64-r*; do field "$f" cpu_per_audio_second; done | median)"
idle256="$(for f in "$RUNS"/idle-p256-r*; do field "$f" cpu_per_audio_second; done | median)"
echo "| the host alone (subtracted above) | $(fmt "$idle64") | $(fmt "$idle256") | | $(late_total idle 64) / $(late_total idle 256) |"

echo
echo "Resident memory (VmRSS) with 8 instances, IRs loaded:"
echo
echo "| plug-in | first instance (with the library) | each further instance |"
echo "|---|---|---|"
for name in ours8 lsp x42; do
    f="$RUNS/rss-$name"
    [ -f "$f" ] || continue
    before="$(field "$f" rss_before_kib)" first="$(field "$f" rss_first_kib)" all="$(field "$f" rss_all_kib)"
    awk -v l="$(label "${name/8/1}" | sed 's/, 1 instance//')" -v b="$before" -v f1="$first" -v a="$all" \
        'BEGIN { printf "| %s | %.1f MiB | %.1f MiB |\n", l, (f1 - b) / 1024, (a - f1) / 7 / 1024 }'
done

# Threads: ours starts JUCE's plug-in message thread (its name is too long for
# the kernel, so it keeps the host's) and one IR worker per instance.
thread_values() { # files-glob name key
    local pattern="$1" name="$2" key="$3"
    cat $pattern 2>/dev/null | grep "^thread .*name=\"$name\" started_by=plugin" \
        | sed -n "s/.*$key=\([^[:space:]]*\).*/\1/p"
}
if [ -z "${SKIP[ours1]:-}" ]; then
    echo
    juce_cpu="$(thread_values "$RUNS/ours1-p*-r*" lv2_paced_host cpu_per_audio_second | median)"
    juce_wake="$(thread_values "$RUNS/ours1-p*-r*" lv2_paced_host wakeups_per_second | median)"
    juce_count="$(grep -c '^thread .*name="lv2_paced_host" started_by=plugin' "$(ls "$RUNS"/ours8-p256-r* | head -1)" || true)"
    prep_wake="$(thread_values "$RUNS/ours[18]-p*-r*" "Halvorn IR prep" wakeups_per_second | median)"
    prep_cpu="$(thread_values "$RUNS/ours[18]-p*-r*" "Halvorn IR prep" cpu_per_audio_second | median)"
    echo "JUCE plug-in message thread: median $(fmt "$juce_cpu") CPU s per audio s, $juce_wake wake-ups/s ($juce_count such thread with 8 instances)."
    echo "Halvorn IR prep (idle): median $prep_wake wake-ups/s per thread, $(fmt "$prep_cpu") CPU s per audio s."
    # What more instances add: the one shared framework thread is taken out of
    # both, per period, from the same rounds.
    for period in 64 256; do
        one="$(net_values ours1 "$period" | median)" eight="$(net_values ours8 "$period" | median)"
        juce_p="$(thread_values "$RUNS/ours1-p$period-r*" lv2_paced_host cpu_per_audio_second | median)"
        awk -v p="$period" -v a="$one" -v b="$eight" -v j="$juce_p" 'BEGIN {
            if (a == "nan" || b == "nan" || j == "nan" || a - j <= 0) exit
            printf "Period %d, JUCE'"'"'s thread aside: 8 instances cost %.2fx what 1 costs (%.4f vs %.4f).\n", p, (b - j) / (a - j), b - j, a - j }'
    done
fi
