#!/usr/bin/env bash
# The Debian package as a user meets it: built, installed on this machine with
# apt-get, used from the installed files only (no build folder in any path the
# programs are given), and purged without leaving any of its files behind.
#
# usage: scripts/package-tests.sh [BUILD_DIR]   (default: build; installs with sudo unless root)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source "$root/scripts/end-processes.sh"
build=$(realpath "${1:-build}")
uri="https://dovedez.example/plugins/halvorn"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok $*"; }

echo "== building the package"
HALVORN_BUILD_DIR="$build" bash scripts/halvorn.sh package
deb=$(ls "$build"/halvorn_*_*.deb)

echo "== installing $deb"
export DEBIAN_FRONTEND=noninteractive
sudo_cmd=""; [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo -E"
apt() { $sudo_cmd apt-get "$@"; }
dpkg -s halvorn >/dev/null 2>&1 && apt purge -y -qq halvorn >/dev/null
apt install -y -qq "$deb" >/dev/null
mapfile -t packaged < <(dpkg -L halvorn)
# Own IRs are nobody's package: not a file, not a folder of them.
owned_by_package=$(printf '%s\n' "${packaged[@]}" | grep -E '/own-IRs|^/var/lib/halvorn' || true)
[ -z "$owned_by_package" ] && ok "the package owns nothing in the own-IRs folders" \
    || fail "the package owns own-IRs paths: $owned_by_package"

work=$(mktemp -d)
# The user's and the system-wide own IRs of this run only (the variables the
# programs read), so the machine's are neither read nor written.
export HALVORN_USER_IRS="$work/user-own-IRs" HALVORN_SYSTEM_IRS="$work/system-own-IRs" XDG_DATA_HOME="$work/data"
pids=()
cleanup() {
    end_processes "${pids[@]}"
    wait 2>/dev/null || true
    rm -rf "$work"
    # Whatever failed, the machine is left without the package.
    dpkg -s halvorn >/dev/null 2>&1 && apt purge -y -qq halvorn >/dev/null || true
}
trap cleanup EXIT
cd "$work"

echo "== what a shell and a desktop find"
[ "$(command -v halvorn-render)" = /usr/bin/halvorn-render ] && ok "halvorn-render is on the PATH" || fail "halvorn-render is not /usr/bin/halvorn-render"
page=$(man -w halvorn-render 2>&1) && [ "$page" = /usr/share/man/man1/halvorn-render.1.gz ] && ok "man -w halvorn-render: $page" \
    || fail "man -w halvorn-render: $page"
for link in /usr/lib/halvorn/IRs_Halvorn /usr/lib/lv2/Dovedez_Halvorn.lv2/IRs_Halvorn \
            /usr/lib/vst3/Dovedez_Halvorn.vst3/Contents/x86_64-linux/IRs_Halvorn; do
    [ -L "$link" ] && [ "$(readlink -f "$link")" = /usr/share/halvorn/IRs_Halvorn ] && ok "$link links to the one library" \
        || fail "$link is not a link to /usr/share/halvorn/IRs_Halvorn"
done

echo "== the renderer, from the installed files"
sox -n -r 48000 -c 1 -b 24 in.wav synth 2 pluck 110 gain -6
if halvorn-render --preset studio-blend in.wav out.wav >render.log 2>&1 && grep -q '^rendered' render.log; then
    ok "halvorn-render --preset studio-blend: $(cat render.log)"
else
    cat render.log
    fail "halvorn-render --preset studio-blend"
fi

echo "== LV2: lv2ls, the presets, and jalv on JACK's dummy backend"
lv2ls | grep -qx "$uri" && ok "lv2ls lists $uri" || fail "lv2ls does not list $uri"
# lv2info prints each preset's title on a line of its own, indented, after "Presets:".
presets=$(lv2info "$uri" | awk '/^\tPresets:/ { on = 1; next } on && /^\t +[^ ]/ { n++; next } { on = 0 } END { print n + 0 }')
expected=$(halvorn-render --list-presets | wc -l)
[ "$presets" -eq "$expected" ] && ok "lv2info lists the $presets factory presets" || fail "lv2info lists $presets presets, not $expected"
export JACK_NO_AUDIO_RESERVATION=1 JACK_DEFAULT_SERVER="halvorn-package-test"
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 1024 >jackd.log 2>&1 &
pids+=($!)
for _ in $(seq 100); do jack_lsp >/dev/null 2>&1 && break; sleep 0.2; done
jack_metro -n metro -b 240 -f 440 -A 0.3 -D 30 >metro.log 2>&1 &
pids+=($!)
(sleep 60 | jalv -n plug "$uri" >jalv.log 2>&1) &
pids+=($!)
for _ in $(seq 75); do jack_lsp 2>/dev/null | grep -q '^plug:audio_out_2$' && break; sleep 0.2; done
if jack_lsp | grep -q '^plug:audio_out_2$'; then
    jack_connect metro:240_bpm plug:audio_in_1
    jack_connect metro:240_bpm plug:audio_in_2
    jack_rec -f live.wav -d 3 -b 32 plug:audio_out_1 plug:audio_out_2 >rec.log 2>&1
    peak=$(sox live.wav -n stat 2>&1 | awk '/Maximum amplitude/ { print $3 }')
    awk -v p="$peak" 'BEGIN { exit !(p > 0.01) }' && ok "jalv plays the installed plug-in (output peak $peak)" \
        || fail "jalv's output is silent (peak $peak)"
else
    cat jalv.log
    fail "jalv did not load $uri from /usr/lib/lv2"
fi
end_processes "${pids[@]}"
wait 2>/dev/null || true
pids=()

echo "== VST3: our host loads the installed bundle"
if HALVORN_TEST_VST3_BUNDLE=/usr/lib/vst3/Dovedez_Halvorn.vst3 "$build/bin/plugin_host_tests" --gtest_brief=1 \
        --gtest_filter='Vst3Host.ScanFindsOnePlugInWithItsFixedIdentity:Vst3Host.OutputEqualsTheProcessorReadingTheBundledLibrary' \
        >vst3.log 2>&1; then
    ok "our VST3 host scans /usr/lib/vst3/Dovedez_Halvorn.vst3 and its output equals the processor's"
else
    grep -E -A12 'Failure|FAILED' vst3.log | head -40
    fail "VST3 host on the installed bundle"
fi

echo "== own IRs: imports live apart from the package's files"
slot=57_grill_edge_pres_2.wav
sox -n -r 48000 -c 1 -b 24 click.wav synth 0.05 sine 1000 gain -20 pad 0.002 0
sox -n -r 48000 -c 1 -b 24 click2.wav synth 0.05 sine 700 gain -20 pad 0.004 0
before=$(md5sum < out.wav)
# Root writes its own IRs like anyone else: only --system writes the shared ones.
if halvorn-cab import click.wav --mic 1 --model SM57 --position edge --presence 2 >import.log 2>&1 \
        && head -n 1 import.log | grep -q "into $HALVORN_USER_IRS"; then
    ok "$(head -n 1 import.log)"
else
    cat import.log
    fail "halvorn-cab import into the user's own IRs"
fi
if halvorn-cab import click2.wav --mic 2 --model U87 --position cone_near --presence 3 --system >system.log 2>&1 \
        && head -n 1 system.log | grep -q "into $HALVORN_SYSTEM_IRS"; then
    ok "$(head -n 1 system.log)"
else
    cat system.log
    fail "halvorn-cab import --system"
fi
[ -e "$HALVORN_SYSTEM_IRS/48000/$slot" ] && fail "the user's import landed in the system-wide own IRs" || true
verify=$(dpkg --verify halvorn 2>&1) && [ -z "$verify" ] && ok "dpkg --verify: no package file changed by the imports" \
    || fail "package files changed: $verify"
halvorn-render --preset studio-blend in.wav after.wav >/dev/null 2>&1
[ "$(md5sum < after.wav)" != "$before" ] && ok "the renderer hears the own IRs" || fail "the renderer does not hear the own IRs"
for ir_root in /usr/lib/lv2/Dovedez_Halvorn.lv2 /usr/lib/vst3/Dovedez_Halvorn.vst3/Contents/x86_64-linux; do
    halvorn-render --preset studio-blend --ir-root "$ir_root" in.wav bundle.wav >/dev/null 2>&1
    [ "$(md5sum < bundle.wav)" = "$before" ] && ok "--ir-root $ir_root reads the factory library alone" \
        || fail "--ir-root $ir_root does not read the factory library alone"
done
own() { (cd "$work" && find user-own-IRs system-own-IRs -type f -exec md5sum {} + | sort); }
owned=$(own)

echo "== reinstalling and upgrading leave the own IRs as they were"
apt install -y -qq --reinstall "$deb" >/dev/null
[ "$(own)" = "$owned" ] && ok "apt-get install --reinstall left the own IRs" || fail "the reinstall changed the own IRs"
halvorn-render --preset studio-blend in.wav reinstalled.wav >/dev/null 2>&1
cmp -s after.wav reinstalled.wav && ok "the reinstalled package still plays them" || fail "the reinstalled package does not play the own IRs"
# A later version without a rebuild: the same files, repacked with a higher version.
version=$(dpkg-deb -f "$deb" Version)
dpkg-deb -R "$deb" "$work/repack"
sed -i "s/^Version: .*/Version: $version.1/" "$work/repack/DEBIAN/control"
dpkg-deb -b "$work/repack" "$work/halvorn_${version}.1.deb" >/dev/null
apt install -y -qq "$work/halvorn_${version}.1.deb" >/dev/null
[ "$(dpkg-query -W -f '${Version}' halvorn)" = "$version.1" ] && ok "upgraded to $version.1" || fail "the upgrade to $version.1 did not happen"
[ "$(own)" = "$owned" ] && ok "the upgrade left the own IRs" || fail "the upgrade changed the own IRs"
mapfile -t packaged < <(dpkg -L halvorn)

echo "== restore brings the factory back and keeps the import"
halvorn-cab restore "$slot" >restore.log 2>&1 || { cat restore.log; fail "halvorn-cab restore $slot"; }
halvorn-cab restore U87_grill_cone_near_pres_3.wav --system >>restore.log 2>&1 || { cat restore.log; fail "halvorn-cab restore --system"; }
halvorn-render --preset studio-blend in.wav restored.wav >/dev/null 2>&1
[ "$(md5sum < restored.wav)" = "$before" ] && ok "restore plays the factory IRs again" || fail "restore did not bring the factory IRs back"
halvorn-cab history "$slot" | grep -q '^ *1  ' && ok "the import is kept: $(halvorn-cab history "$slot" | sed -n 2p)" \
    || fail "the history of $slot does not keep the import"
halvorn-cab restore "$slot" --to 1 >/dev/null 2>&1
halvorn-render --preset studio-blend in.wav back.wav >/dev/null 2>&1
halvorn-cab restore U87_grill_cone_near_pres_3.wav --system --to 1 >/dev/null 2>&1
halvorn-render --preset studio-blend in.wav back.wav >/dev/null 2>&1
cmp -s after.wav back.wav && ok "restore --to 1 brings the imports back" || fail "restore --to 1 did not bring the imports back"
owned=$(own)

echo "== purging"
apt purge -y -qq halvorn >/dev/null
left=()
for f in "${packaged[@]}"; do
    [ "$f" = /. ] && continue
    # Folders every system has (/usr/bin, /usr/share/man/man1...) stay; ours go.
    if [ -e "$f" ] || [ -L "$f" ]; then
        [ -d "$f" ] && ! [ -L "$f" ] && dpkg -S "$f" >/dev/null 2>&1 && continue
        left+=("$f")
    fi
done
if [ ${#left[@]} -eq 0 ]; then
    ok "apt-get purge left none of the package's ${#packaged[@]} files"
else
    printf '  %s\n' "${left[@]:0:20}"
    fail "${#left[@]} of the package's files are left after purging"
fi
[ "$(own)" = "$owned" ] && ok "apt-get purge left the own IRs" || fail "the purge changed the own IRs"

cd "$root"
[ "$failures" -eq 0 ] && echo "package tests passed" || echo "$failures package test(s) failed"
exit "$failures"
