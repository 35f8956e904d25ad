"""Reads a saved plug-in state block with Python's own XML and JSON readers.

The block: 4 magic bytes, a 32-bit little-endian text length n, n bytes of
XML text and a zero byte. Prints one JSON object describing the header, the
XML text, the root's attributes in document order, the root's children, the
"PARAM" entries and the JSON document held by "Patch".
"""
import json
import struct
import sys
import xml.etree.ElementTree as ET

raw = open(sys.argv[1], "rb").read()
(length,) = struct.unpack_from("<I", raw, 4)
text = raw[8:8 + length].decode("utf-8")
root = ET.fromstring(text.encode("utf-8"))
params = root.find("PARAMS")
patch = root.find("Patch")
print(json.dumps({
    "magic": raw[:4].decode("latin-1"),
    "length": length,
    "size": len(raw),
    "zeroEnd": raw[8 + length:] == b"\x00",
    "lines": text.count("\n") + 1,
    "head": text[:52],
    "root": root.tag,
    "attributes": list(root.attrib.items()),
    "children": [c.tag for c in root],
    "params": [[p.get("id"), float(p.get("value"))] for p in params.findall("PARAM")],
    "patch": json.loads(patch.text),
}))
