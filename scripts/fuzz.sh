#!/usr/bin/env bash
# Hostile-input checks that do not belong in the ordinary test run.
#
#   bash scripts/fuzz.sh build      configure and build the fuzz harnesses (build-fuzz/)
#   bash scripts/fuzz.sh ci         every harness for 120 s (FUZZ_SECONDS overrides)
#   bash scripts/fuzz.sh long       every harness for an hour
#   bash scripts/fuzz.sh run NAME [SECONDS]   one harness (state_restore, ir_file, render_cli)
#   bash scripts/fuzz.sh valgrind   valgrind-render, then valgrind-host
#   bash scripts/fuzz.sh valgrind-render   halvorn-render under valgrind with the generated IR library
#   bash scripts/fuzz.sh valgrind-host     the plug-in host test (VST3 and LV2 bundles) under valgrind
#                                   (HALVORN_VALGRIND_HOST_FILTER overrides its gtest filter)
#
# The fuzz build is a separate tree configured with clang-14, AddressSanitizer and
# UndefinedBehaviorSanitizer on everything; the ordinary build (build/) is untouched.
# Builds take /tmp/halvorn-build.lock like every other build of this tree.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
fuzzBuild="${HALVORN_FUZZ_BUILD:-$root/build-fuzz}"
mainBuild="${HALVORN_BUILD:-$root/build}"
lock=/tmp/halvorn-build.lock
targets=(state_restore ir_file render_cli)

log() { printf '[fuzz] %s\n' "$*" >&2; }

need_packages() {
    local missing=()
    for p in "$@"; do
        dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
    done
    if ((${#missing[@]})); then
        log "installing ${missing[*]}"
        apt-get update -qq >/dev/null
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
    fi
}

configure() {
    need_packages clang-14 libclang-rt-14-dev ninja-build cmake
    # libFuzzer ships in libclang-rt-14-dev on Debian 12; older layouts split it out.
    if ! ls /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
        need_packages libfuzzer-14-dev
    fi
    if [[ ! -f "$fuzzBuild/build.ninja" ]]; then
        local sanitizers="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all -fno-omit-frame-pointer"
        cmake -S "$root" -B "$fuzzBuild" -G Ninja \
            -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
            -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
            -DCMAKE_C_FLAGS="$sanitizers" -DCMAKE_CXX_FLAGS="$sanitizers" \
            -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
            -DHALVORN_FUZZ=ON -DHALVORN_BENCHMARKS=OFF >/dev/null
    fi
}

build() {
    configure
    local t=()
    for name in "${targets[@]}"; do t+=(--target "fuzz_$name"); done
    flock "$lock" cmake --build "$fuzzBuild" "${t[@]}" -j2
}

run_one() {
    local name="$1" seconds="$2"
    local exe="$fuzzBuild/fuzz/fuzz_$name"
    local work="$fuzzBuild/fuzz-work/$name"
    mkdir -p "$work/corpus" "$work/artifacts"
    # The committed seeds stay read-only; new inputs grow in the work folder.
    log "$name: ${seconds}s"
    local status=0
    (cd "$work" && "$exe" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=512 \
        -timeout=25 -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
        "$work/corpus" "$root/fuzz/corpus/$name" >"$work/log.txt" 2>&1) || status=$?
    local runs
    runs="$(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$work/log.txt" | grep -Eo '[0-9]+$' || echo '?')"
    if ((status != 0)); then
        log "$name: FAILED after $runs executions; see $work/log.txt"
        grep -E 'ERROR|SUMMARY|Test unit written' "$work/log.txt" | head -5 >&2 || true
        return 1
    fi
    printf '%-14s %10s executions in %ss, 0 crashes, 0 out-of-memory\n' "$name" "$runs" "$seconds"
}

run_all() {
    local seconds="$1" failed=0
    build
    for name in "${targets[@]}"; do
        run_one "$name" "$seconds" || failed=1
    done
    return "$failed"
}

valgrind_render() {
    need_packages valgrind
    flock "$lock" cmake --build "$mainBuild" --target halvorn-render halvorn_ir_library_data -j2
    local tmp
    tmp="$(mktemp -d)"
    trap 'rm -rf "$tmp"' RETURN
    # A short stereo test signal, written with sox-free tools: the renderer's own
    # state writer is not needed, python3 makes a 0.25 s WAV.
    python3 - "$tmp/in.wav" <<'PY'
import math, struct, sys, wave
rate, n = 48000, 12000
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(rate)
    w.writeframes(b"".join(struct.pack("<hh", int(12000 * math.sin(2 * math.pi * 110 * i / rate)),
                                       int(9000 * math.sin(2 * math.pi * 220 * i / rate))) for i in range(n)))
PY
    valgrind --error-exitcode=1 --partial-loads-ok=no --leak-check=full \
        --errors-for-leak-kinds=definite --show-leak-kinds=definite \
        "$mainBuild/bin/halvorn-render" --ir-root "$mainBuild/bin" "$tmp/in.wav" "$tmp/out.wav"
    test -s "$tmp/out.wav"
    log "valgrind: 0 errors, 0 definite leaks"
}

# The host test under valgrind: both bundles scanned and loaded, processed
# live and offline while parameters are fuzzed, states saved and restored,
# prepared again with and without a release, several instances on threads.
# Fewer fuzzing rounds per rate: each has the worker load IRs, which valgrind
# makes some fifty times slower. 88.2 and 192 kHz are left out: there the
# worker resamples every IR, which under valgrind outlasts the processor's
# 10 s wait for its worker to stop. Under a minute on an idle two-core machine.
valgrind_host() {
    need_packages valgrind
    flock "$lock" cmake --build "$mainBuild" --target plugin_host_tests -j2
    # The idle wake-up count is the native scheduler's: under valgrind, which
    # runs one thread at a time, it would measure valgrind.
    local filter="${HALVORN_VALGRIND_HOST_FILTER:--*_88200:*_192000:IdleProcess.*}"
    # Headless (the editor test skips), so that no X11 code runs under valgrind.
    # Fair scheduling: valgrind runs one thread at a time, and by default the
    # test's audio thread, which never blocks, would starve the others.
    # Suppressions: leaks inside the lilv that JUCE's LV2 host bundles, each explained in the file.
    env -u DISPLAY HALVORN_HOST_ABUSE_ROUNDS="${HALVORN_HOST_ABUSE_ROUNDS:-20}" \
        valgrind --error-exitcode=1 --partial-loads-ok=no --leak-check=full \
        --errors-for-leak-kinds=definite --show-leak-kinds=definite --fair-sched=yes \
        --suppressions="$root/scripts/valgrind-lv2-host.supp" \
        "$mainBuild/bin/plugin_host_tests" --gtest_filter="$filter"
    log "valgrind (plug-in host): 0 errors, 0 definite leaks"
}

case "${1:-ci}" in
    build)    build ;;
    ci)       run_all "${FUZZ_SECONDS:-120}" ;;
    long)     run_all "${FUZZ_SECONDS:-3600}" ;;
    run)      build; run_one "$2" "${3:-120}" ;;
    valgrind) valgrind_render; valgrind_host ;;
    valgrind-render) valgrind_render ;;
    valgrind-host) valgrind_host ;;
    *) echo "usage: $0 {build|ci|long|run NAME [SECONDS]|valgrind|valgrind-render|valgrind-host}" >&2; exit 2 ;;
esac
