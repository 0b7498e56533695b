#!/usr/bin/env bash
# The convolution engines' per-period cost when N of them run side by side
# in one thread (as N instances in a host), with every engine on the same
# schedule (phases 0) against the phases the processor's workers give them.
# Two measures:
#   instructions per period, counted by callgrind (exact and repeatable, so
#     they compare builds and settings on a busy machine);
#   thread CPU time per period, interleaved rounds (engine_schedule_bench).
# 48 kHz, a 1 s IR, dual mono (the cross path all zeros) and true stereo.
#
#   bash bench/engine-schedule.sh [--build DIR] [--rounds R] [--seconds S] [--blocks K] [--no-timing]
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build"
ROUNDS=3
SECONDS_EACH=2
BLOCKS=512
TIMING=1
while [ $# -gt 0 ]; do
    case "$1" in
        --build) BUILD="$(cd "$2" && pwd)"; shift 2 ;;
        --rounds) ROUNDS="$2"; shift 2 ;;
        --seconds) SECONDS_EACH="$2"; shift 2 ;;
        --blocks) BLOCKS="$2"; shift 2 ;;
        --no-timing) TIMING=0; shift ;;
        *) echo "usage: bash bench/engine-schedule.sh [--build DIR] [--rounds R] [--seconds S] [--blocks K] [--no-timing]" >&2; exit 2 ;;
    esac
done
BENCH="$BUILD/bin/engine_schedule_bench"
[ -x "$BENCH" ] || { echo "no $BENCH: build the target engine_schedule_bench" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is needed (apt-get install valgrind)" >&2; exit 1; }

WORK="$(mktemp -d /tmp/halvorn-engine-schedule.XXXXXX)"
trap 'rm -rf "$WORK"' EXIT

# Per dump: its trigger (same or staggered) and its instruction count.
counts() { # work period engines -> lines "kind count"
    local dir="$WORK/cg-$1-$2-$3"
    mkdir -p "$dir"
    valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$dir/out.%p" \
        "$BENCH" --work "$1" --period "$2" --engines "$3" --blocks "$BLOCKS" --phases both >"$dir/log" 2>&1
    for f in "$dir"/out.*; do
        awk '/^desc: Trigger: Client Request: / { kind = $NF } /^summary: / { n = $2 } END { if (kind != "") print kind, n }' "$f"
    done
}

echo "Instructions per period (callgrind, $BLOCKS periods after the windows filled), all engines together:"
echo
echo "| work | period | engines | phases | mean | p50 | p99 | max | max / mean |"
echo "|---|---|---|---|---|---|---|---|---|"
for work in dual true; do
    for period in 64 256; do
        for n in 1 8 16; do
            counts "$work" "$period" "$n" >"$WORK/counts"
            for kind in same staggered; do
                [ "$n" = 1 ] && [ "$kind" = staggered ] && continue   # the first worker's phase is 0
                awk -v k="$kind" '$1 == k { print $2 }' "$WORK/counts" | sort -g | awk -v w="$work" -v p="$period" -v n="$n" -v k="$kind" '
                    { v[NR] = $1; s += $1 }
                    END {
                        q50 = v[int(0.5 * NR + 0.999)]; q99 = v[int(0.99 * NR + 0.999)]
                        printf "| %s | %d | %d | %s | %.0f | %.0f | %.0f | %.0f | %.2f |\n", w == "dual" ? "dual mono" : "true stereo", p, n, n == 1 ? "0" : k, s / NR, q50, q99, v[NR], v[NR] / (s / NR)
                    }'
            done
        done
    done
done

if [ "$TIMING" = 1 ]; then
    echo
    echo "Thread CPU per period, fractions of the period ($ROUNDS interleaved rounds of $SECONDS_EACH s; a shared machine's load shows in the tails):"
    for work in dual true; do
        for period in 64 256; do
            for n in 1 8 16; do
                echo
                "$BENCH" --work "$work" --period "$period" --engines "$n" --rounds "$ROUNDS" --seconds "$SECONDS_EACH"
            done
        done
    done
fi
