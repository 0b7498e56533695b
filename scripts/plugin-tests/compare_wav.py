#!/usr/bin/env python3
"""Compares a live recording of the plug-in with the renderer's output.

usage: compare_wav.py RECORDING.wav RENDERED.wav SKIP_SECONDS TOLERANCE

RECORDING holds 3 channels recorded in one JACK cycle: the source, then the
plug-in's two outputs. RENDERED is halvorn-render's output for the source.
The first SKIP_SECONDS are left out: a live plug-in loads its IRs on a worker
thread after activation, so its first output is not yet the cabinet's.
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
        elif tag == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    code, channels, rate, _, _, bits = fmt
    if code == 0xFFFE:
        code = struct.unpack("<H", data[data.index(b"fmt ") + 8 + 24:][:2])[0]
    if bits == 32 and code == 3:
        values = array("f", samples)
    elif bits == 32 and code == 1:
        values = [v / 2147483648.0 for v in array("i", samples)]
    elif bits == 16 and code == 1:
        values = [v / 32768.0 for v in array("h", samples)]
    else:
        raise SystemExit(f"{path}: unsupported format {code}/{bits}")
    return rate, [values[c::channels] for c in range(channels)]


def main():
    recording, rendered, skip, tolerance = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
    rate, rec = read_float_wav(recording)
    rate2, ren = read_float_wav(rendered)
    if rate != rate2 or len(rec) != 3 or len(ren) != 2:
        raise SystemExit(f"unexpected shapes: {rate}/{len(rec)} vs {rate2}/{len(ren)}")
    start = int(skip * rate)
    n = min(len(rec[1]), len(ren[0]))
    if n - start < rate:
        raise SystemExit("recording too short")
    peak = max(abs(v) for v in rec[1][start:n])
    worst = max(max(abs(rec[1 + c][i] - ren[c][i]) for i in range(start, n)) for c in range(2))
    print(f"compared {n - start} samples at {rate} Hz: output peak {peak:.4f}, largest difference {worst:.2e}")
    if peak < 0.01:
        raise SystemExit("the plug-in's output is silent")
    if worst > tolerance:
        raise SystemExit(f"difference {worst:.2e} above {tolerance:.0e}")


main()
