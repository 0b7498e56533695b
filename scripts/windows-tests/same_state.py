#!/usr/bin/env python3
"""Checks that a state holds the parameter values of another.

usage: same_state.py EXPECTED SUBJECT [NAME=VALUE...]

Each of EXPECTED and SUBJECT is a state file as the application and
halvorn-render --write-state write it (the framework's binary XML: "VC2!", the
text's length, the text) or the XML halvorn-settings-state prints. Every
parameter of EXPECTED must hold its value in SUBJECT (within 1e-6) except the
ones named, which must hold the given values. The processor's own flags are
left out: the requests to load IRs, which a running processor raises and
serves, and the clip indicator, which no state keeps. Exits 1 on a mismatch.
"""
import sys
import xml.etree.ElementTree as ET


def values(path):
    with open(path, "rb") as f:
        data = f.read()
    if data.startswith(b"VC2!"):
        length = int.from_bytes(data[4:8], "little")
        data = data[8:8 + length].rstrip(b"\0")
    root = ET.fromstring(data)
    return {e.tag: float(e.text) for e in root
            if not e.tag.endswith("_load_new_IR") and e.tag not in ("create_new_IRsum", "has_clipped")}


def main():
    expected = values(sys.argv[1])
    subject = values(sys.argv[2])
    if not expected:
        raise SystemExit(f"{sys.argv[1]} holds no parameters")
    for item in sys.argv[3:]:
        name, value = item.split("=")
        if name not in expected:
            raise SystemExit(f"{name} is no parameter of {sys.argv[1]}")
        expected[name] = float(value)
    wrong = [f"{name} is {subject.get(name)}, expected {value:g}" for name, value in expected.items()
             if name not in subject or abs(subject[name] - value) > 1e-6]
    print(f"{len(expected)} parameters checked" + (f"; {len(wrong)} differ: " + "; ".join(wrong) if wrong else ", all as expected"))
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
