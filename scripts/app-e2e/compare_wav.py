#!/usr/bin/env python3
"""Compares a live recording of the application with the renderer's output.

usage: compare_wav.py RECORDING.wav RENDERED.wav SKIP_SECONDS TOLERANCE PERIOD

RECORDING holds 3 channels recorded in one JACK cycle: the source, then the
application's two outputs. RENDERED is halvorn-render's output for the source.
The first SKIP_SECONDS are left out: the application loads its IRs on a worker
thread once the device runs, so its first output is not yet the cabinet's.
A JACK client may run a whole period after the one that feeds it, so the
recording is tried at shifts of -2..2 periods and the best shift is kept;
within a shift the comparison is sample by sample.
"""
import struct
import sys
from array import array


def read_float_wav(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise SystemExit(f"{path}: not a WAV file")
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
            if fmt[0] == 0xFFFE:
                fmt = (struct.unpack("<H", body[24:26])[0],) + fmt[1:]
        elif tag == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    code, channels, rate, _, _, bits = fmt
    if bits == 32 and code == 3:
        values = array("f", samples)
    elif bits == 32 and code == 1:
        values = [v / 2147483648.0 for v in array("i", samples)]
    elif bits == 16 and code == 1:
        values = [v / 32768.0 for v in array("h", samples)]
    else:
        raise SystemExit(f"{path}: unsupported format {code}/{bits}")
    return rate, [values[c::channels] for c in range(channels)]


def largest_difference(rec, ren, start, end, shift):
    return max(max(abs(rec[1 + c][i + shift] - ren[c][i]) for i in range(start, end)) for c in range(2))


def main():
    recording, rendered = sys.argv[1], sys.argv[2]
    skip, tolerance, period = float(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5])
    rate, rec = read_float_wav(recording)
    rate2, ren = read_float_wav(rendered)
    if rate != rate2 or len(rec) != 3 or len(ren) != 2:
        raise SystemExit(f"unexpected shapes: {rate} Hz/{len(rec)} channels vs {rate2} Hz/{len(ren)} channels")
    shifts = [k * period for k in range(-2, 3)]
    start = int(skip * rate) + 2 * period
    end = min(len(rec[1]), len(ren[0])) - 2 * period
    if end - start < rate:
        raise SystemExit("recording too short")
    # The shift is picked on the first half second, then checked on the whole.
    probe_end = start + rate // 2
    shift = min(shifts, key=lambda s: largest_difference(rec, ren, start, probe_end, s))
    peak = max(abs(v) for v in rec[1][start:end])
    source_peak = max(abs(v) for v in rec[0][start:end])
    worst = largest_difference(rec, ren, start, end, shift)
    print(f"compared {end - start} samples at {rate} Hz, shift {shift} samples ({shift // period} periods): "
          f"source peak {source_peak:.4f}, output peak {peak:.4f}, largest difference {worst:.2e}")
    if source_peak < 0.01:
        raise SystemExit("the source is silent")
    if peak < 0.01:
        raise SystemExit("the application's output is silent")
    if worst > tolerance:
        first = next(i for i in range(start, end)
                     if any(abs(rec[1 + c][i + shift] - ren[c][i]) > tolerance for c in range(2)))
        print(f"first difference above the tolerance at {first / rate:.3f} s (period {first // period})")
        raise SystemExit(f"difference {worst:.2e} above {tolerance:.0e}")


main()
