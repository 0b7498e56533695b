#!/usr/bin/env python3
"""Audio and state checks for the Ardour session test.

usage:
  ardour_check.py join OUT.wav LEFT.wav RIGHT.wav
      Ardour records and bounces a stereo track as one mono file per channel;
      joins them into one stereo 32-bit float WAV.
  ardour_check.py compare HOSTED.wav RENDERED.wav TOLERANCE
      What the host produced equals the renderer's output within TOLERANCE
      (absolute), over the host's length; fails on silence.
  ardour_check.py differs A.wav B.wav MINIMUM
      The two differ by at least MINIMUM somewhere: the settings are audible.
  ardour_check.py state SESSION_DIR KIND OUT.xml
      Writes the plug-in's state as Ardour saved it (LV2: the state:state
      string in the plug-in's latest state folder; VST3: the component chunk
      in the session file) to OUT.xml.
  ardour_check.py same-settings A.xml B.xml
      Both states hold the same parameter values. Request flags and the clip
      indicator are left out: a state saved by a running plug-in has served
      its requests, one written offline has not.
"""
import base64
import glob
import os
import re
import struct
import sys
import xml.etree.ElementTree as ElementTree
from array import array


def read_wav(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise SystemExit(f"{path}: not a WAV file")
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            fmt = body
        elif tag == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    if fmt is None or samples is None:
        raise SystemExit(f"{path}: no fmt or data chunk")
    code, channels, rate = struct.unpack("<HHI", fmt[:8])
    bits = struct.unpack("<H", fmt[14:16])[0]
    if code == 0xFFFE:
        code = struct.unpack("<H", fmt[24:26])[0]
    if code != 3 or bits != 32:
        raise SystemExit(f"{path}: not 32-bit float ({code}/{bits})")
    values = array("f", samples[:len(samples) // 4 * 4])
    return rate, [values[c::channels] for c in range(channels)]


def write_wav(path, rate, channels):
    frames = len(channels[0])
    interleaved = array("f", [0.0]) * (frames * len(channels))
    for c, values in enumerate(channels):
        interleaved[c::len(channels)] = values
    body = interleaved.tobytes()
    fmt = struct.pack("<HHIIHH", 3, len(channels), rate, rate * 4 * len(channels), 4 * len(channels), 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(body)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(body)) + body)


def join(out, *inputs):
    parts = [read_wav(p) for p in inputs]
    if any(len(channels) != 1 for _, channels in parts) or len({rate for rate, _ in parts}) != 1:
        raise SystemExit("join wants mono files of one sample rate")
    frames = min(len(channels[0]) for _, channels in parts)
    write_wav(out, parts[0][0], [channels[0][:frames] for _, channels in parts])


def largest_difference(a, b, frames):
    return max(max(abs(x - y) for x, y in zip(ca[:frames], cb[:frames])) for ca, cb in zip(a, b))


def compare(hosted, rendered, tolerance):
    rate, ex = read_wav(hosted)
    rate2, ren = read_wav(rendered)
    if rate != rate2 or len(ex) != 2 or len(ren) != 2:
        raise SystemExit(f"unexpected shapes: {rate}/{len(ex)} vs {rate2}/{len(ren)}")
    frames = len(ex[0])
    if frames < rate or len(ren[0]) < frames:
        raise SystemExit(f"host gave {frames} samples, the renderer {len(ren[0])}")
    peak = max(max(abs(v) for v in c) for c in ex)
    worst = largest_difference(ex, ren, frames)
    print(f"compared {frames} samples at {rate} Hz: peak {peak:.4f}, largest difference {worst:.2e}")
    if peak < 0.01:
        raise SystemExit("the host's output is silent")
    if worst > float(tolerance):
        raise SystemExit(f"difference {worst:.2e} above {float(tolerance):.0e}")


def differs(a, b, minimum):
    _, ca = read_wav(a)
    _, cb = read_wav(b)
    worst = largest_difference(ca, cb, min(len(ca[0]), len(cb[0])))
    print(f"with and without the settings: largest difference {worst:.2e}")
    if worst < float(minimum):
        raise SystemExit("the settings made no audible difference")


def state_xml(blob):
    """JUCE's binary XML (our state container) inside a host's state block."""
    start = blob.find(b"VC2!")
    if start < 0:
        raise SystemExit("no state container in the saved state")
    size = struct.unpack("<I", blob[start + 4:start + 8])[0]
    return blob[start + 8:start + 8 + size].rstrip(b"\0")


def juce_base64(text):
    """JUCE's MemoryBlock::toBase64Encoding: "<size>.<6 bits a character, least significant first>"."""
    size, _, digits = text.partition(".")
    alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
    value = 0
    for i, ch in enumerate(digits):
        value |= alphabet.index(ch) << (6 * i)
    return value.to_bytes((6 * len(digits) + 7) // 8, "little")[:int(size)]


def state(session_dir, kind, out):
    if kind == "LV2":
        # Ardour writes a new numbered state folder whenever the state changed.
        folders = glob.glob(os.path.join(session_dir, "plugins", "*", "state*"))
        if not folders:
            raise SystemExit("no LV2 state saved")
        latest = max(folders, key=lambda f: int(re.sub(r"\D", "", os.path.basename(f))))
        text = open(os.path.join(latest, "state.ttl")).read()
        found = re.search(r':StateString>\s+"(\d+\.[^"]*)"', text)
        if not found:
            raise SystemExit(f"no state string in {latest}")
        blob = juce_base64(found.group(1))
    else:
        session = ElementTree.parse(os.path.join(session_dir, "halvorn.ardour"))
        chunk = session.find(".//Processor[@type='vst3']/vst3/chunk")
        if chunk is None:
            raise SystemExit("no VST3 chunk in the session")
        blob = base64.b64decode(chunk.text)
    open(out, "wb").write(state_xml(blob))


def settings(path):
    text = open(path, "rb").read()
    if text.startswith(b"VC2!"):
        text = state_xml(text)
    root = ElementTree.fromstring(text.decode("utf-8"))
    volatile = re.compile(r"load_new_IR$|^create_new_IRsum$|^eco_mode__was_toggled$|^has_clipped$")
    return {e.tag: e.text for e in root if not volatile.search(e.tag)}


def same_settings(a, b):
    sa, sb = settings(a), settings(b)
    if len(sa) < 30:
        raise SystemExit(f"{a}: only {len(sa)} parameters")
    diff = {k: (sa.get(k), sb.get(k)) for k in sa.keys() | sb.keys() if sa.get(k) != sb.get(k)}
    if diff:
        raise SystemExit(f"settings differ: {diff}")
    print(f"the {len(sa)} settings agree")


commands = {"join": join, "compare": compare, "differs": differs, "state": state, "same-settings": same_settings}
if len(sys.argv) < 2 or sys.argv[1] not in commands:
    raise SystemExit(__doc__)
commands[sys.argv[1]](*sys.argv[2:])
