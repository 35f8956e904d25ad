"""Reads a card preset file with Python's own JSON reader and describes it.

Prints one JSON object: whether the file starts with a byte-order mark,
whether any line feed lacks its carriage return, whether the text holds any
whitespace outside strings (compact JSON has none), and the preset's name,
parameter suffixes and top-level member names.
"""
import json
import re
import sys

raw = open(sys.argv[1], "rb").read()
text = raw.decode("utf-8")
doc = json.loads(text)
print(json.dumps({
    "bom": raw.startswith(b"\xef\xbb\xbf"),
    "loneLf": raw.count(b"\n") != raw.count(b"\r\n"),
    "compact": not re.search(r"\s", re.sub(r'"(?:[^"\\]|\\.)*"', '""', text)),
    "name": doc.get("name"),
    "params": sorted(doc.get("params", {}).keys()),
    "keys": sorted(doc.keys()),
}))
