#!/usr/bin/env bash
# An install or a package takes from the build's IR library only the files
# halvorn-irgen made, as it made them: anything else is left out with a
# warning naming it, and a factory file changed since stops the install.
# usage: factory-library-ships-only-factory-files.sh FACTORY_LIBRARY_CMAKE
set -euo pipefail
script="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

library="$work/IRs_Halvorn"
mkdir -p "$library/44100" "$library/48000"
printf 'factory a' >"$library/44100/a.wav"
printf 'factory b' >"$library/48000/b.wav"
cmake -DMODE=manifest "-DLIBRARY=$library" -P "$script"
# What a user may leave in the build's library after the manifest was written.
printf 'an import' >"$library/48000/c.wav"
printf 'factory b' >"$library/48000/b.wav.orig"
mkdir -p "$library/history/48000" && printf 'old' >"$library/history/48000/b.wav.1"

copy() {
    printf 'include("%s")\nhalvorn_copy_factory_library("%s" "%s")\n' "$script" "$library" "$1" >"$work/copy.cmake"
    cmake -P "$work/copy.cmake"
}

out=$(copy "$work/installed" 2>&1) || fail "the install stopped: $out"
(cd "$work/installed" && find . -type f | sort) >"$work/listed"
printf './44100/a.wav\n./48000/b.wav\n' | cmp -s - "$work/listed" || fail "installed: $(cat "$work/listed")"
for name in 48000/c.wav 48000/b.wav.orig history/48000/b.wav.1; do
    grep -q "$name" <<<"$out" || fail "no word about leaving out $name: $out"
done

printf 'an import over the factory file' >"$library/44100/a.wav"
if out=$(copy "$work/refused" 2>&1); then
    fail "a changed factory file was installed"
else
    # CMake wraps a long message across lines (a long TMPDIR makes it long).
    tr -s ' \n' '  ' <<<"$out" | grep -q "44100/a.wav is not the factory file" || fail "the refusal does not name the file: $out"
fi

[ "$failed" -eq 0 ] && echo "only the factory files are installed; the rest is named"
exit "$failed"
