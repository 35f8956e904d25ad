"""Reads a preset file with Python's own JSON reader and describes it.

Prints one JSON object: "lineEnds", "crlf" when every line end is CR LF (a
file on one line has none), "other" when there are bare LF or CR; the
top-level member names sorted; the "meta" object; and the "params", "patch"
and "meta" sections as canonical text (keys sorted) for comparisons.
"""
import json
import sys

raw = open(sys.argv[1], "rb").read()
crlf = raw.count(b"\r\n")
bare = raw.count(b"\n") - crlf + raw.count(b"\r") - crlf
doc = json.loads(raw.decode("utf-8"))
canon = lambda v: json.dumps(v, sort_keys=True)
print(json.dumps({
    "lineEnds": "other" if bare else "crlf",
    "keys": sorted(doc.keys()),
    "meta": doc.get("meta"),
    "params": canon(doc.get("params")),
    "patch": canon(doc.get("patch")),
    "metaText": canon(doc.get("meta")),
}))
