#!/usr/bin/env python3
"""Writes the first channel of a JACK recording as a stereo WAV file.

usage: source_to_stereo.py RECORDING.wav STEREO.wav

The application got the source on both of its inputs; the renderer gets the
same two channels from this file.
"""
import struct
import sys

data = open(sys.argv[1], "rb").read()
pos, fmt, body = 12, None, None
while pos + 8 <= len(data):
    tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
    if tag == b"fmt ":
        fmt = data[pos + 8:pos + 8 + size]
    if tag == b"data":
        body = data[pos + 8:pos + 8 + size]
    pos += 8 + size + (size & 1)
if fmt is None or body is None:
    raise SystemExit(f"{sys.argv[1]}: no fmt or data chunk")
channels, rate = struct.unpack("<HI", fmt[2:8])
bits = struct.unpack("<H", fmt[14:16])[0]
width = bits // 8
frames = len(body) // (channels * width)
stereo = b"".join(body[i * channels * width:i * channels * width + width] * 2 for i in range(frames))
code = struct.unpack("<H", fmt[0:2])[0]
if code == 0xFFFE:
    code = struct.unpack("<H", fmt[24:26])[0]
fmtchunk = struct.pack("<HHIIHH", code, 2, rate, rate * 2 * width, 2 * width, bits)
with open(sys.argv[2], "wb") as out:
    out.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmtchunk) + 8 + len(stereo)) + b"WAVE")
    out.write(b"fmt " + struct.pack("<I", len(fmtchunk)) + fmtchunk + b"data" + struct.pack("<I", len(stereo)) + stereo)
