#!/usr/bin/env python3
"""Prints a recorded plug-in's gain at 4 kHz relative to its gain at 100 Hz, in dB.

usage: response_ratio.py RECORDING.wav SKIP_SECONDS BEAT_FRAMES

RECORDING holds 3 channels recorded in one JACK cycle: the source, then the
plug-in's two outputs. The source is a metronome, periodic every BEAT_FRAMES:
once the input has repeated for longer than the IR, the output repeats too,
and over a whole number of beats the transform of each at a harmonic of the
beat is exact, so output / source is the plug-in's own response there. The
first SKIP_SECONDS are left out (the sound before the change, and the IR
filling). Both frequencies must be harmonics of the beat.
"""
import cmath
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from compare_wav import read_float_wav  # noqa: E402


def transform(samples, frequency, rate):
    step = -2j * math.pi * frequency / rate
    return sum(v * cmath.exp(step * n) for n, v in enumerate(samples))


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    path, skip, beat = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
    rate, channels = read_float_wav(path)
    if len(channels) != 3:
        raise SystemExit(f"{path}: {len(channels)} channels, not 3")
    start = int(skip * rate)
    beats = (len(channels[0]) - start) // beat
    if beats < 2:
        raise SystemExit(f"{path}: fewer than two whole beats after {skip} s")
    end = start + beats * beat

    gains = {}
    for frequency in (100.0, 4000.0):
        if abs(frequency * beat / rate - round(frequency * beat / rate)) > 1e-9:
            raise SystemExit(f"{frequency} Hz is no harmonic of a {beat}-frame beat at {rate} Hz")
        source = transform(channels[0][start:end], frequency, rate)
        if abs(source) < 1e-9:
            raise SystemExit(f"the source has nothing at {frequency} Hz")
        # Both outputs together: the plug-in's stereo sum, as a listener hears the balance.
        output = transform(channels[1][start:end], frequency, rate) + transform(channels[2][start:end], frequency, rate)
        gains[frequency] = abs(output / source)
    if gains[100.0] == 0.0:
        raise SystemExit("no output at 100 Hz")
    print(f"{20.0 * math.log10(gains[4000.0] / gains[100.0]):.2f}")


main()
