#!/usr/bin/env python3
"""Checks the state the application left in its settings file.

usage: check_state.py STATE.xml DEFAULTS.txt NAME=VALUE...

STATE.xml is halvorn-settings-state's output, DEFAULTS.txt halvorn-render
--list-params' (a '#' header, then index, identifier, default and more columns
per parameter). Every parameter must hold its
default except the ones named, which must hold the given values. The
processor's own flags are left out: the requests to load IRs, which a running
processor raises and serves, and the clip indicator, which no state keeps.
"""
import sys
import xml.etree.ElementTree as ET

state = {e.tag: e.text for e in ET.parse(sys.argv[1]).getroot()}
defaults = {}
for line in open(sys.argv[2]):
    fields = line.split()
    own_flag = fields[1:2] and (fields[1].endswith("_load_new_IR") or fields[1] in ("create_new_IRsum", "has_clipped"))
    if len(fields) >= 3 and fields[0].isdigit() and not own_flag:
        defaults[fields[1]] = float(fields[2])
expected = dict(defaults)
for item in sys.argv[3:]:
    name, value = item.split("=")
    expected[name] = float(value)

wrong = []
for name, value in expected.items():
    if name not in state:
        wrong.append(f"{name} missing")
    elif abs(float(state[name]) - value) > 1e-6:
        wrong.append(f"{name} is {state[name]}, expected {value:g}")
print(f"state holds {len(state)} values; checked {len(expected)} parameters: "
      + ", ".join(f"{n}={state.get(n)}" for n in (i.split('=')[0] for i in sys.argv[3:])))
if wrong:
    raise SystemExit("; ".join(wrong))
