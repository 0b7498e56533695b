#!/usr/bin/env python3
"""Checks that two WAV files, or every WAV file of two folders, hold the same audio.

usage: same_wavs.py TOLERANCE EXPECTED WINDOWS

EXPECTED is the Linux build's file or folder, WINDOWS the Windows build's.
Both folders must hold the same files (by relative path); each pair must have
the same rate, channel count and length, and no sample may differ by more
than TOLERANCE. Prints how many pairs are bit-identical and the largest
difference seen, and exits 1 on any mismatch.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from compare_wav import read_float_wav  # noqa: E402


def wav_files(root):
    found = set()
    for folder, _, names in os.walk(root):
        for name in names:
            if name.lower().endswith(".wav"):
                found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


def compare(expected, windows, tolerance):
    """The largest difference of one pair, or a text saying why they cannot be compared."""
    rate_a, channels_a = read_float_wav(expected)
    rate_b, channels_b = read_float_wav(windows)
    if rate_a != rate_b or len(channels_a) != len(channels_b):
        return f"{rate_a} Hz x {len(channels_a)} against {rate_b} Hz x {len(channels_b)}"
    if any(len(a) != len(b) for a, b in zip(channels_a, channels_b)):
        return f"{len(channels_a[0])} frames against {len(channels_b[0])}"
    return max((abs(x - y) for a, b in zip(channels_a, channels_b) for x, y in zip(a, b)), default=0.0)


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    tolerance, expected, windows = float(sys.argv[1]), sys.argv[2], sys.argv[3]
    if os.path.isdir(expected):
        names_a, names_b = wav_files(expected), wav_files(windows)
        if names_a != names_b:
            missing, extra = sorted(names_a - names_b), sorted(names_b - names_a)
            raise SystemExit(f"different files: missing {missing[:5]}, extra {extra[:5]}")
        pairs = [(os.path.join(expected, n), os.path.join(windows, n)) for n in sorted(names_a)]
    else:
        pairs = [(expected, windows)]

    failures, identical, largest = [], 0, 0.0
    for a, b in pairs:
        with open(a, "rb") as fa, open(b, "rb") as fb:
            if fa.read() == fb.read():
                identical += 1
                continue
        result = compare(a, b, tolerance)
        if isinstance(result, str) or result > tolerance:
            failures.append(f"{b}: {result}")
        else:
            largest = max(largest, result)
    print(f"{len(pairs)} files: {identical} bit-identical, largest difference of the others {largest:.3g}"
          f" (tolerance {tolerance:g}), {len(failures)} over")
    for failure in failures[:10]:
        print("  " + failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
