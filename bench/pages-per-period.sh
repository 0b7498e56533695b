#!/usr/bin/env bash
# How much memory one engine touches in a period: distinct 64-byte cache
# lines and distinct 4 KiB pages, from valgrind's lackey trace of
# engine_schedule_bench (one engine, 48 kHz, a 1 s IR; a period begins at
# each call of PartitionedConvolver::process). The pages matter where the
# processor's address translations do not survive the wait between periods
# (a virtual processor that halts between periods, as this machine's does):
# every page touched then costs a page walk. Slow (lackey): about a minute.
#
#   bash bench/pages-per-period.sh [--build DIR] [--work dual|true] [--period B] [--blocks K]
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build"
WORK=dual
PERIOD=64
BLOCKS=256
while [ $# -gt 0 ]; do
    case "$1" in
        --build) BUILD="$(cd "$2" && pwd)"; shift 2 ;;
        --work) WORK="$2"; shift 2 ;;
        --period) PERIOD="$2"; shift 2 ;;
        --blocks) BLOCKS="$2"; shift 2 ;;
        *) echo "usage: bash bench/pages-per-period.sh [--build DIR] [--work dual|true] [--period B] [--blocks K]" >&2; exit 2 ;;
    esac
done
case "$WORK" in dual|true) ;; *) echo "--work is dual or true, not $WORK" >&2; exit 2 ;; esac
BENCH="$BUILD/bin/engine_schedule_bench"
[ -x "$BENCH" ] || { echo "no $BENCH: build the target engine_schedule_bench" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is needed (apt-get install valgrind)" >&2; exit 1; }
command -v python3 >/dev/null || { echo "python3 is needed" >&2; exit 1; }

offset="$(nm --defined-only "$BENCH" | awk '$2 ~ /^[tT]$/ && $3 ~ /^_ZN20PartitionedConvolver7processE/ && ! found { print $1; found = 1 }')"
[ -n "$offset" ] || { echo "PartitionedConvolver::process not found in $BENCH" >&2; exit 1; }
# valgrind maps a position-independent executable at 0x108000.
entry="$(printf '%08x' $((0x108000 + 0x$offset)))"

valgrind --tool=lackey --trace-mem=yes "$BENCH" --work "$WORK" --period "$PERIOD" --engines 1 --blocks "$BLOCKS" --phases same 2>&1 >/dev/null |
python3 -c '
import sys
entry, blocks = "I  " + sys.argv[1], int(sys.argv[2])
periods, lines, pages = [], set(), set()
started = False
for line in sys.stdin:
    if line.startswith("I") or line.startswith(" I"):
        if line.startswith(entry):
            if started:
                periods.append((len(lines), len(pages)))
            started, lines, pages = True, set(), set()
        continue
    if not started:
        continue
    kind, _, rest = line.strip().partition(" ")
    if kind in ("L", "S", "M"):
        address = int(rest.split(",")[0], 16)
        lines.add(address >> 6)
        pages.add(address >> 12)
if len(periods) < blocks:
    sys.exit("only %d periods seen: the entry address %s is not where valgrind put the function" % (len(periods), entry))
last = periods[-blocks:]
def q(values, f):
    values = sorted(values)
    return values[min(len(values) - 1, int(f * len(values)))]
for name, k in (("cache lines", 0), ("4 KiB pages", 1)):
    v = [p[k] for p in last]
    print("%-12s per period: p50 %d  p99 %d  max %d" % (name, q(v, 0.5), q(v, 0.99), max(v)))
print("(%s, period %s, one engine, the last %d periods after the windows filled; KiB of lines at p50: %.0f)"
      % (sys.argv[3], sys.argv[4], blocks, q([p[0] for p in last], 0.5) * 64 / 1024))
' "$entry" "$BLOCKS" "$WORK" "$PERIOD"
