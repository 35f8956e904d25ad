"""Reads a user LFO shape file with Python's own JSON reader and describes it.

Prints one JSON object: whether the file starts with a byte-order mark,
whether any line feed lacks its carriage return, the top-level member names
sorted, and the members "shape", "points", "path", "loopback", "bits" and
"name" as read.
"""
import json
import sys

raw = open(sys.argv[1], "rb").read()
doc = json.loads(raw.decode("utf-8"))
print(json.dumps({
    "bom": raw.startswith(b"\xef\xbb\xbf"),
    "loneLf": raw.count(b"\n") != raw.count(b"\r\n"),
    "keys": sorted(doc.keys()),
    "shape": doc.get("shape"),
    "points": doc.get("points"),
    "path": doc.get("path"),
    "loopback": doc.get("loopback"),
    "bits": doc.get("bits"),
    "name": doc.get("name"),
}))
