#!/usr/bin/env bash
# The demo: a short distorted riff through the default cabinet, and a picture
# of that cabinet's frequency response. Expects a finished build directory.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
BIN="$BUILD/bin"
OUT="$ROOT/out"
mkdir -p "$OUT"

# The build writes the IR library beside the executables; make sure it is there.
[ -d "$BIN/IRs_Halvorn/48000" ] || "$BIN/halvorn-irgen" "$BIN"

"$BIN/halvorn-riff" "$OUT/riff-dry.wav"
"$BIN/halvorn-render" "$OUT/riff-dry.wav" "$OUT/riff-cabinet.wav" > "$OUT/render.log"
"$BIN/halvorn-render" --response "$OUT/cabinet-response.png" >> "$OUT/render.log"

cat <<MSG

Demo written to $OUT:
  riff-dry.wav            the amp alone (synthesised distorted riff)
  riff-cabinet.wav        the same through the default miked cabinet
  cabinet-response.png    the cabinet's frequency response, one curve per output channel
IR library:               $BIN/IRs_Halvorn
Render your own:          $BIN/halvorn-render [--state FILE] [--set NAME=VALUE] IN.wav OUT.wav
MSG
[ -x "$BIN/Dovedez_Halvorn" ] && echo "Desktop application:      $BIN/Dovedez_Halvorn"
for bundle in "$BUILD"/vst3/*.vst3 "$BUILD"/plugins/*.lv2; do
    [ -e "$bundle" ] && echo "Plug-in bundle:           $bundle"
done
exit 0
