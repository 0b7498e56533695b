#!/usr/bin/env python3
"""Compares a live recording of the application or a plug-in with the renderer's output.

usage: compare_wav.py [--period FRAMES] [--subject NAME] RECORDING.wav RENDERED.wav SKIP_SECONDS TOLERANCE

RECORDING holds 3 channels recorded in one JACK cycle: the source, then the
two outputs of SUBJECT (the program under test, named in the messages).
RENDERED is halvorn-render's output for the source.
The first SKIP_SECONDS are left out: the application and a live plug-in load
their IRs on a worker thread once they run, so their first output is not yet
the cabinet's.
With --period, a JACK client may run a whole period after the one that feeds
it, so the recording is tried at shifts of -2..2 periods and the best shift is
kept; without it the recording is taken as aligned. Within a shift the
comparison is sample by sample.
"""
import argparse
import struct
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
    if fmt is None or samples is None:
        raise SystemExit(f"{path}: no fmt or data chunk")
    code, channels, rate, _, _, bits = fmt
    if bits == 32 and code == 3:
        values = array("f", samples)
    elif bits == 32 and code == 1:
        values = [v / 2147483648.0 for v in array("i", samples)]
    elif bits == 24 and code == 1:
        # The factory library's files: three bytes a sample, little-endian.
        values = [int.from_bytes(samples[i:i + 3], "little", signed=True) / 8388608.0
                  for i in range(0, len(samples) - 2, 3)]
    elif bits == 16 and code == 1:
        values = [v / 32768.0 for v in array("h", samples)]
    else:
        raise SystemExit(f"{path}: unsupported format {code}/{bits}")
    return rate, [values[c::channels] for c in range(channels)]


def largest_difference(rec, ren, start, end, shift):
    return max(max(abs(rec[1 + c][i + shift] - ren[c][i]) for i in range(start, end)) for c in range(2))


def parse_arguments():
    parser = argparse.ArgumentParser(description="Compares a live recording with the renderer's output.")
    parser.add_argument("--period", type=int, default=0,
                        help="JACK period in frames; the recording may be shifted by up to two of them")
    parser.add_argument("--subject", default="the program",
                        help="what was recorded, as the messages name it")
    parser.add_argument("recording")
    parser.add_argument("rendered")
    parser.add_argument("skip", type=float, metavar="SKIP_SECONDS")
    parser.add_argument("tolerance", type=float)
    arguments = parser.parse_args()
    if arguments.period < 0:
        parser.error("--period must not be negative")
    return arguments


def main():
    arguments = parse_arguments()
    period, tolerance = arguments.period, arguments.tolerance
    rate, rec = read_float_wav(arguments.recording)
    rate2, ren = read_float_wav(arguments.rendered)
    if rate != rate2 or len(rec) != 3 or len(ren) != 2:
        raise SystemExit(f"unexpected shapes: {rate} Hz/{len(rec)} channels vs {rate2} Hz/{len(ren)} channels")
    shifts = [k * period for k in range(-2, 3)] if period else [0]
    # The margins keep every tried shift inside both recordings.
    start = int(arguments.skip * rate) + 2 * period
    end = min(len(rec[1]), len(ren[0])) - 2 * period
    if end - start < rate:
        raise SystemExit("recording too short")
    # The shift is picked on the first half second, then checked on the whole.
    probe_end = start + rate // 2
    shift = min(shifts, key=lambda s: largest_difference(rec, ren, start, probe_end, s)) if period else 0
    peak = max(abs(v) for v in rec[1][start:end])
    source_peak = max(abs(v) for v in rec[0][start:end])
    worst = largest_difference(rec, ren, start, end, shift)
    where = f", shift {shift} samples ({shift // period} periods)" if period else ""
    print(f"compared {end - start} samples at {rate} Hz{where}: "
          f"source peak {source_peak:.4f}, output peak {peak:.4f}, largest difference {worst:.2e}")
    if source_peak < 0.01:
        raise SystemExit("the source is silent")
    if peak < 0.01:
        raise SystemExit(f"{arguments.subject}'s output is silent")
    if worst > tolerance:
        first = next(i for i in range(start, end)
                     if any(abs(rec[1 + c][i + shift] - ren[c][i]) > tolerance for c in range(2)))
        at_period = f" (period {first // period})" if period else ""
        print(f"first difference above the tolerance at {first / rate:.3f} s{at_period}")
        raise SystemExit(f"difference {worst:.2e} above {tolerance:.0e}")


if __name__ == "__main__":
    main()
