#!/bin/sh
# The renderer's renders of every factory preset that our VST3 host test
# (Vst3Host.EachFactoryPresetFileRendersAsTheRendererRendersThatPreset) checks
# the plug-in against:
#   render-presets.sh RENDERER RIFF IR_ROOT FOLDER
# writes FOLDER/input.wav (the demo riff, made stereo) and, per preset,
# FOLDER/NAME.wav, rendered in blocks of 512 from the library in IR_ROOT.
set -eu
renderer=$1 riff=$2 irRoot=$3 folder=$4
rm -rf "$folder"
mkdir -p "$folder"
"$riff" "$folder/riff.wav" >/dev/null
sox "$folder/riff.wav" -c 2 "$folder/input.wav"
rm "$folder/riff.wav"
"$renderer" --list-presets | awk '{print $1}' | while read -r preset; do
    "$renderer" --ir-root "$irRoot" --block 512 --preset "$preset" "$folder/input.wav" "$folder/$preset.wav" >/dev/null
done
