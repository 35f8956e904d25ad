"""Reads a settings file with Python's own JSON reader and describes it.

Prints one JSON object: whether every line ends with CR LF, whether the file
starts with a byte-order mark, the member names in file order and, per
member, its Python type name and value.
"""
import json
import sys

raw = open(sys.argv[1], "rb").read()
lines = raw.split(b"\n")
crlf = raw.count(b"\n") > 0 and all(l.endswith(b"\r") for l in lines[:-1]) \
    and b"\r" not in lines[-1] and raw.count(b"\r") == raw.count(b"\n")
doc = json.loads(raw.decode("utf-8"))
print(json.dumps({
    "crlf": crlf,
    "bom": raw.startswith(b"\xef\xbb\xbf"),
    "keys": list(doc.keys()),
    "types": {k: type(v).__name__ for k, v in doc.items()},
    "values": doc,
}))
